#include "XmlParseCommands.h"
#include "XmlParseFindings.h"
#include "XmlParseInput.h"
#include "XmlParseLayout.h"
#include "XmlParseOutput.h"
#include "XmlParseScan.h"

#include "CoreMinimal.h"
#include "XmlParser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
	void PrintError(const std::string& File, int32 Line, const std::string& Message)
	{
		std::string Text;
		AppendDiagnostic(Text, File, Line, "error", Message);
		WriteStderr(Text);
	}

	bool IsSameFile(const std::string& A, const std::string& B)
	{
		struct stat StatA;
		struct stat StatB;
		return stat(A.c_str(), &StatA) == 0 && stat(B.c_str(), &StatB) == 0 && StatA.st_dev == StatB.st_dev && StatA.st_ino == StatB.st_ino;
	}

	// What format would lose: what the document reader dropped, what the layout cannot put back,
	// and what would be written differently from the input. Comments are no loss when they are to be
	// dropped.
	std::vector<FFinding> FormatLosses(const FInput& Input, const FScanResult& Scan, const FStreamOutcome& Stream, const FStreamCounter& Counter,
		const FTreeCounts& Tree, const FAttributeChanges& Attributes, const FLayout& Layout, bool bDropComments)
	{
		std::vector<FFinding> Losses;
		const std::string Encoding = DescribeUndetectedEncoding(Input.Head, Input.HeadCount);
		if (!Encoding.empty())
		{
			Losses.push_back({0, "the bytes look like " + Encoding + ": the text would be written as read"});
		}
		if (const int64 Undecoded = UndecodedCount(Input, Scan))
		{
			Losses.push_back(Input.bUtf16Bom
					? FFinding{0, "the half character at the end of the UTF-16 text would be written as U+FFFD"}
					: FFinding{Scan.Replacements.Line,
						  Plural(Undecoded, "byte that is", "bytes that are") + " not UTF-8 would be written as U+FFFD (the first on this line)"});
		}
		// A root on the declaration's line is lost only when the tree does not pair with the file's
		// elements (a document reader that reads such a root gives a tree that pairs).
		if (Scan.DeclarationLine && (Scan.DeclarationLine.Detail.empty() || !Layout.bPaired))
		{
			Losses.push_back({Scan.DeclarationLine.Line,
				Scan.DeclarationLine.Detail.empty()
					? std::string("what follows the declaration on this line was dropped by the document reader")
					: "the root element <" + Scan.DeclarationLine.Detail + "> shares this line with the declaration, which the document reader drops"});
		}
		const int64 Seen = std::max(Scan.Elements, Stream.bSucceeded ? Counter.Elements - Scan.Instructions.Count : 0);
		if (Tree.Elements < Seen)
		{
			Losses.push_back({0, "only " + std::to_string(Tree.Elements) + " of the " + Plural(Seen, "element", "elements") + " would be written"});
		}
		if (Scan.TextAfterRoot)
		{
			Losses.push_back({Scan.TextAfterRoot.Line, "text after the root element would be dropped (the first on this line)"});
		}
		if (Attributes.Elements > 0)
		{
			Losses.push_back({Attributes.Line,
				"the attribute " + Attributes.Name + " of <" + Attributes.Tag + "> would be " +
					(Attributes.bDropped ? "dropped (" + Attributes.Raw + ")"
										 : "written with the value " + Attributes.Written + " instead of " + Attributes.Raw) +
					MoreElements(Attributes.Elements)});
		}
		if (Tree.Mixed > 0)
		{
			const int32 Line = Scan.MixedText ? Scan.MixedText.Line : 0;
			const std::string First = Scan.MixedText ? ", the first in <" + Scan.MixedText.Detail + ">" : std::string();
			Losses.push_back({Line, "text beside child elements would be dropped (" + Plural(Tree.Mixed, "element", "elements") + First + ")"});
		}
		if (Layout.bPaired)
		{
			if (Layout.LostComments)
			{
				Losses.push_back({Layout.LostComments.Line,
					Plural(Layout.LostComments.Count, "comment", "comments") +
						" inside element text would be dropped: the text that the document reader keeps has no place for them (the first in <" +
						Layout.LostComments.Detail + ">; --drop-comments drops comments)"});
			}
			if (Layout.JoiningComments)
			{
				Losses.push_back({Layout.JoiningComments.Line,
					"without its comments, the text of <" + Layout.JoiningComments.Detail +
						"> would get a blank where a comment joins two words, as the document reader reads it (" +
						Plural(Layout.JoiningComments.Count, "place", "places") + "; comments are kept without --drop-comments)"});
			}
			if (Layout.LostMarkup)
			{
				Losses.push_back({Layout.LostMarkup.Line, "markup inside the text of <" + Layout.LostMarkup.Detail + "> would be dropped"});
			}
			if (Layout.PreserveChanged)
			{
				Losses.push_back({Layout.PreserveChanged.Line,
					"the text of <" + Layout.PreserveChanged.Detail + "> under xml:space=\"preserve\" is not the text that the document reader keeps (" +
						Plural(Layout.PreserveChanged.Count, "element", "elements") + ")"});
			}
		}
		else
		{
			// Without the pairing of the tree with the file, nothing that the tree does not hold can be
			// put back.
			if (Scan.Comments && !bDropComments)
			{
				Losses.push_back({Scan.Comments.Line, Plural(Scan.Comments.Count, "comment", "comments") + " would be dropped (the first on this line)"});
			}
			if (Scan.DocumentTypes)
			{
				Losses.push_back({Scan.DocumentTypes.Line, "the document type declaration would be dropped"});
			}
			if (Scan.Instructions)
			{
				Losses.push_back({Scan.Instructions.Line,
					Plural(Scan.Instructions.Count, "processing instruction", "processing instructions") + " would be dropped (the first <?" +
						Scan.Instructions.Detail + "?>)"});
			}
		}
		if (Scan.References)
		{
			Losses.push_back({Scan.References.Line,
				"an attribute value would change: " + Scan.References.Detail +
					(Scan.References.Count > 1 ? " (and " + std::to_string(Scan.References.Count - 1) + " more)" : std::string())});
		}
		if (!Layout.bPaired && Losses.empty())
		{
			Losses.push_back({0,
				"the elements of the file do not pair with those that the document reader kept (" + Layout.Unpaired +
					"): what the tree does not hold could not be put back"});
		}
		return Losses;
	}

	// Whether two trees hold the same elements, texts and attributes in the same order; when not,
	// OutWhere names the first element that differs. The text of an element with children is not
	// compared: the writer drops it, and that loss is named on its own. Walks with an explicit stack.
	bool SameTree(const FXmlNode& Original, const FXmlNode& Reread, std::string& OutWhere)
	{
		std::vector<std::pair<const FXmlNode*, const FXmlNode*>> Work{{&Original, &Reread}};
		while (!Work.empty())
		{
			const auto [A, B] = Work.back();
			Work.pop_back();
			const TArray<FXmlNode*>& ChildrenA = A->GetChildrenNodes();
			const TArray<FXmlNode*>& ChildrenB = B->GetChildrenNodes();
			const bool bSameText = ChildrenA.Num() > 0 || A->GetContent().Equals(B->GetContent());
			if (!A->GetTag().Equals(B->GetTag()) || !bSameText || !(A->GetAttributes() == B->GetAttributes()) || ChildrenA.Num() != ChildrenB.Num())
			{
				// Appended piece by piece: g++ 12 at -O3 flags "literal" + std::string with a false -Wrestrict.
				OutWhere.assign(1, '<').append(A->GetTag().ToUtf8()).push_back('>');
				return false;
			}
			for (int32 Index = ChildrenA.Num() - 1; Index >= 0; --Index)
			{
				Work.push_back({ChildrenA[Index], ChildrenB[Index]});
			}
		}
		return true;
	}

	// Reads the formatted text back with the document reader. Element text is written without
	// escapes, so a text holding markup (one that ends in '<', say) may not read back at all, or not
	// as the same tree; writing it would lose the document.
	std::vector<FFinding> ReadBackLosses(const FXmlNode& Root, const FString& Formatted)
	{
		FXmlFile Reread(Formatted, EConstructMethod::FromBuffer);
		std::string Where;
		if (!Reread.IsValid())
		{
			return {{0, "the formatted text would not load again (an element's text holds markup that is written as it is)"}};
		}
		if (!SameTree(Root, *Reread.GetRootNode(), Where))
		{
			return {{0, "the formatted text would not load again as the same document (the first difference at " + Where + ")"}};
		}
		return {};
	}
}

int RunFormat(const std::string& File, const std::string& OutPath, bool bInPlace, bool bForce, bool bDropComments)
{
	if (!OutPath.empty() && IsSameFile(File, OutPath))
	{
		return UsageError("the output file is the input file; use --in-place to rewrite it", "format");
	}
	if (bInPlace && File == "-")
	{
		return UsageError("--in-place needs a file, not standard input", "format");
	}
	// Ctrl-C while the file loads cancels the command before anything is written.
	FConsoleFeedbackContext Feedback;
	FCancelScope CancelScope(Feedback);
	std::string Err;
	FInput Input;
	if (!OpenInput(File, true, Input, Err))
	{
		WriteStderr(Err);
		return EExitCode::DocumentFailed;
	}
	FScanResult Scan = ScanText(*Input.Text, Input.Text.Len(), true);
	FXmlFile Document;
	const ELoad::Type Load = LoadDocument(Input, Document, &Feedback, &Scan, Err);
	if (Load != ELoad::Loaded)
	{
		WriteStderr(Err);
		return ExitCodeOf(Load);
	}
	FStreamCounter Counter;
	const FStreamOutcome Stream = StreamInput(Input, Counter, nullptr);
	const FTreeCounts Tree = CountTree(*Document.GetRootNode());
	FLayout Layout = LayOut(*Document.GetRootNode(), *Input.Text, Input.Text.Len(), Scan, !bDropComments);
	std::vector<FFinding> Losses =
		FormatLosses(Input, Scan, Stream, Counter, Tree, CompareAttributes(*Document.GetRootNode(), Input, Scan, Tree), Layout, bDropComments);
	// Both the text and its UTF-8 bytes must fit 32-bit counts; there are never fewer bytes than
	// characters. Every level of nesting indents each line by one more tab, so a deeply nested
	// document can render to far more than that: it is refused before anything is rendered.
	if (FormattedUtf8Length(Layout, *Input.Text) > FFileHelper::MaxTextLength)
	{
		WriteStderr(Err);
		PrintError(Input.Name, 0, std::string("the formatted document would be larger than the longest text the writer can hold"));
		return EExitCode::DocumentFailed;
	}
	// The text that Save writes, declaration line first, with the markup that the tree does not hold.
	const FString Text = RenderLayout(Layout, *Input.Text);
	// The read-back below holds a second tree: what only the layout needed goes first.
	Layout = FLayout();
	std::vector<FMarkupSpan>().swap(Scan.Markup);
	for (FFinding& Loss : ReadBackLosses(*Document.GetRootNode(), Text))
	{
		Losses.push_back(std::move(Loss));
	}
	AppendFindings(Err, Input.Name, Losses, bForce ? "warning" : "error");
	if (!Losses.empty() && !bForce)
	{
		AppendDiagnostic(Err, Input.Name, 0, "error", "not written: the formatted document would lose what is listed above (--force writes it anyway)");
		WriteStderr(Err);
		return EExitCode::DocumentFailed;
	}
	WriteStderr(Err);
	if (Feedback.ReceivedUserCancel())
	{
		PrintError(Input.Name, 0, CancelMessage().ToString().ToUtf8());
		return EExitCode::Cancelled;
	}
	if (bInPlace || !OutPath.empty())
	{
		// The text goes through the host's safe write, as Save's does: a failed or stopped save leaves
		// the old file as it was. SIGINT is held so that the write is never left half-done.
		const std::string& Target = bInPlace ? File : OutPath;
		FSigintHold Hold;
		errno = 0;
		const FString TargetPath = FString::FromUtf8(Target);
		if (!FFileHelper::SaveStringToFile(Text.View(), *TargetPath, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM))
		{
			// The host's save leaves the reason in errno; the message is the one Save gives.
			const int Error = errno;
			PrintError(Target, 0,
				NSLOCTEXT(u"XmlParser", u"FileSaveFail", u"Failed to save the file").ToString().ToUtf8() +
					(Error != 0 ? std::string(": ") + std::strerror(Error) : std::string()));
			return EExitCode::DocumentFailed;
		}
		return EExitCode::Success;
	}
	// To stdout: the same text, as UTF-8 without a BOM.
	return WriteAllUninterrupted(stdout, Text.ToUtf8()) ? EExitCode::Success : ReportStdoutFailure();
}
