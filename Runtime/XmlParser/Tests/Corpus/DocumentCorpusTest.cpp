// The document model against an established DOM parser over the real-world corpus. Both trees are
// brought to the form the dialect gives: element tags, attributes in order with decoded values, an
// element's content as the words of its direct text joined by single spaces, and children in order.

#include "CorpusSupport.h"
#include "XmlFile.h"
#include "XmlNode.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <utility>
#include <vector>

using namespace CorpusSupport;

namespace
{
	// One element in the compared form; children are indices into the flat node list.
	struct FFlatNode
	{
		std::u16string Tag;
		// Kept in a vector, not a map, so order and duplicates take part in the comparison.
		std::vector<std::pair<std::u16string, std::u16string>> Attributes;
		std::u16string Content;
		std::vector<size_t> Children;
	};

	// Each call starts a new word even if neither piece has a blank at the join: "a<b/>c" arrives
	// as two pieces and gives "a c". Text of blanks alone adds nothing.
	void AppendWords(std::u16string& Content, const std::u16string& Text)
	{
		size_t I = 0;
		while (I < Text.size())
		{
			while (I < Text.size() && (Text[I] == u' ' || Text[I] == u'\t' || Text[I] == u'\r' || Text[I] == u'\n'))
			{
				++I;
			}
			const size_t Begin = I;
			while (I < Text.size() && !(Text[I] == u' ' || Text[I] == u'\t' || Text[I] == u'\r' || Text[I] == u'\n'))
			{
				++I;
			}
			if (I > Begin)
			{
				if (!Content.empty())
				{
					Content += u' ';
				}
				Content.append(Text, Begin, I - Begin);
			}
		}
	}

	// The reference tree; false when the reference parser rejects the document or finds no element.
	bool FlattenReference(const std::string& Bytes, std::vector<FFlatNode>& Out, std::string& OutError)
	{
		pugi::xml_document Document;
		// Escapes decoded and line ends normalised; attribute whitespace is kept as written.
		const pugi::xml_parse_result Result = Document.load_buffer(Bytes.data(), Bytes.size(), pugi::parse_escapes | pugi::parse_eol, pugi::encoding_auto);
		if (!Result)
		{
			OutError = std::string("reference parser: ") + Result.description();
			return false;
		}
		const pugi::xml_node Root = Document.document_element();
		if (!Root)
		{
			OutError = "reference parser: no element";
			return false;
		}
		// Each entry pairs an element with the slot in Out already reserved for it. A work list
		// instead of recursion keeps deep documents from using up the stack.
		std::vector<std::pair<pugi::xml_node, size_t>> Work{{Root, 0}};
		Out.emplace_back();
		while (!Work.empty())
		{
			const auto [Node, Index] = Work.back();
			Work.pop_back();
			FFlatNode Flat;
			Flat.Tag = FromUtf8(Node.name());
			for (const pugi::xml_attribute& Attribute : Node.attributes())
			{
				Flat.Attributes.emplace_back(FromUtf8(Attribute.name()), FromUtf8(Attribute.value()));
			}
			std::vector<pugi::xml_node> Elements;
			for (const pugi::xml_node& Child : Node.children())
			{
				if (Child.type() == pugi::node_pcdata || Child.type() == pugi::node_cdata)
				{
					AppendWords(Flat.Content, FromUtf8(Child.value()));
				}
				else if (Child.type() == pugi::node_element)
				{
					Elements.push_back(Child);
				}
			}
			// Reserves the children's slots side by side before any child is visited. For a root
			// with children x and y, the root has slot 0, x has 1 and y has 2, and the children of
			// x start at 3.
			for (size_t C = 0; C < Elements.size(); ++C)
			{
				Flat.Children.push_back(Out.size());
				Out.emplace_back();
			}
			// Pushed in reverse so that the first child is popped first.
			for (size_t C = Elements.size(); C-- > 0;)
			{
				Work.emplace_back(Elements[C], Flat.Children[C]);
			}
			// Stored by index at the end, because the emplace_back calls above may move the
			// vector's storage and would leave a reference to the slot dangling.
			Out[Index] = std::move(Flat);
		}
		return true;
	}

	// Uses the same slot scheme as FlattenReference. Content is taken as the loader assembled it,
	// with references undecoded, so a text "&amp;" stays that way here while the reference tree
	// holds "&"; the "reference" feature accounts for such differences.
	void FlattenDocument(const FXmlNode& Root, std::vector<FFlatNode>& Out)
	{
		std::vector<std::pair<const FXmlNode*, size_t>> Work{{&Root, 0}};
		Out.emplace_back();
		while (!Work.empty())
		{
			const auto [Node, Index] = Work.back();
			Work.pop_back();
			FFlatNode Flat;
			Flat.Tag = FromFString(Node->GetTag());
			for (const FXmlAttribute& Attribute : Node->GetAttributes())
			{
				Flat.Attributes.emplace_back(FromFString(Attribute.GetTag()), FromFString(Attribute.GetValue()));
			}
			Flat.Content = FromFString(Node->GetContent());
			const TArray<FXmlNode*>& Children = Node->GetChildrenNodes();
			for (int32 C = 0; C < Children.Num(); ++C)
			{
				Flat.Children.push_back(Out.size());
				Out.emplace_back();
			}
			for (int32 C = Children.Num(); C-- > 0;)
			{
				Work.emplace_back(Children[C], Flat.Children[C]);
			}
			Out[Index] = std::move(Flat);
		}
	}

	// Both texts from a little before their first differing character.
	std::string ShowFromDifference(const std::u16string& Actual, const std::u16string& Expected)
	{
		// If one text is the beginning of the other, At stops at the end of the shorter one.
		size_t At = 0;
		while (At < Actual.size() && At < Expected.size() && Actual[At] == Expected[At])
		{
			++At;
		}
		// Keeps 20 characters of common text as context: a difference at 50 shows both texts from
		// 30, one at 5 shows them from the start. Even if all 20 are escaped to two characters
		// each, the difference falls within the excerpt's default limit. The result starts inside
		// a quotation, so the caller's text must end with the opening quote.
		const size_t From = At > 20 ? At - 20 : 0;
		return std::string(From ? "..." : "") + Excerpt(Actual.substr(std::min(From, Actual.size()))) + "' where the reference has '" + (From ? "..." : "") +
			Excerpt(Expected.substr(std::min(From, Expected.size()))) + "'";
	}

	// The first difference in document order, as "path: what differs"; empty when the trees agree.
	std::string FirstDifference(const std::vector<FFlatNode>& Expected, const std::vector<FFlatNode>& Actual)
	{
		// Holds pairs of slots, expected and actual, with the path down to the child's position.
		// Both lists need at least the root in slot 0. Paths look like "/root[2]/item", where 2 is
		// the zero-based position among all child elements, whatever their tags.
		std::vector<std::pair<std::pair<size_t, size_t>, std::string>> Work{{{0, 0}, ""}};
		while (!Work.empty())
		{
			const auto [Pair, ParentPath] = Work.back();
			Work.pop_back();
			const FFlatNode& E = Expected[Pair.first];
			const FFlatNode& A = Actual[Pair.second];
			const std::string Path = ParentPath + "/" + ToUtf8(E.Tag);
			if (E.Tag != A.Tag)
			{
				return Path + ": tag '" + Excerpt(A.Tag) + "' where the reference has '" + Excerpt(E.Tag) + "'";
			}
			// Runs to the longer of the two lists so that both missing and extra attributes are
			// noticed; the two size checks must come before the lists are indexed together.
			for (size_t I = 0; I < std::max(E.Attributes.size(), A.Attributes.size()); ++I)
			{
				if (I >= A.Attributes.size())
				{
					return Path + ": attribute " + ToUtf8(E.Attributes[I].first) + " missing";
				}
				if (I >= E.Attributes.size())
				{
					return Path + ": extra attribute " + Excerpt(A.Attributes[I].first) + "='" + Excerpt(A.Attributes[I].second) + "'";
				}
				if (E.Attributes[I] != A.Attributes[I])
				{
					if (E.Attributes[I].first != A.Attributes[I].first)
					{
						return Path + ": attribute " + Excerpt(A.Attributes[I].first) + " where the reference has " + Excerpt(E.Attributes[I].first);
					}
					return Path + ": attribute " + Excerpt(A.Attributes[I].first) + "='" + ShowFromDifference(A.Attributes[I].second, E.Attributes[I].second);
				}
			}
			if (E.Content != A.Content)
			{
				return Path + ": content '" + ShowFromDifference(A.Content, E.Content);
			}
			// Has to precede the loop below, which uses one index for both child lists.
			if (E.Children.size() != A.Children.size())
			{
				return Path + ": " + std::to_string(A.Children.size()) + " children where the reference has " + std::to_string(E.Children.size());
			}
			// Reverse order again, so that a difference inside the first child is reported before
			// one in a later sibling.
			for (size_t C = E.Children.size(); C-- > 0;)
			{
				Work.push_back({{E.Children[C], A.Children[C]}, Path + "[" + std::to_string(C) + "]"});
			}
		}
		return std::string();
	}
}

class FXmlFileCorpus : public FCorpusTestBase
{
};

// Loads every subset document with both parsers, compares the flattened trees and lets Judge sort
// the disagreements. Unlisted ones fail the test, but only after the whole corpus has been seen,
// so one run shows them all.
TEST_F(FXmlFileCorpus, SubsetDocumentsGiveTheReferenceTree)
{
	FTally Tally;
	for (const FCorpusFile& File : Files)
	{
		if (!File.bSubset)
		{
			continue;
		}
		SCOPED_TRACE(File.Name);
		std::string Bytes;
		ASSERT_TRUE(ReadBytes(File.Path, Bytes));
		++Tally.Compared;

		FXmlFile Document(FString::FromUtf8(File.Path), EConstructMethod::FromFile);
		FString Decoded;
		FFileHelper::LoadFileToString(Decoded, *FString::FromUtf8(File.Path));
		std::set<std::string> Features = FindDialectFeatures(FromFString(Decoded));
		// This feature comes from a full parser and not from the lexical scan, but it works as a
		// reason key like the others.
		if (!IsWellFormed(Bytes))
		{
			Features.insert("not-well-formed");
		}

		std::vector<FFlatNode> Expected;
		std::string Difference;
		// On rejection Difference already holds the reference parser's message, so the document
		// goes to Judge even if the loader fails as well; two failures do not count as agreement.
		if (!FlattenReference(Bytes, Expected, Difference))
		{
			Features.insert("reference-rejects");
			Difference += Document.IsValid() ? "; the document loads" : "; the document fails too";
		}
		else if (!Document.IsValid())
		{
			Difference = "the document fails to load: " + Document.GetLastError().ToUtf8();
		}
		else
		{
			std::vector<FFlatNode> Actual;
			FlattenDocument(*Document.GetRootNode(), Actual);
			Difference = FirstDifference(Expected, Actual);
		}
		if (Difference.empty())
		{
			++Tally.Equal;
			// A listed file that now agrees is printed as stale but does not fail the test.
			if (Listed.DocumentFiles.count(File.Name))
			{
				Tally.Stale.push_back(File.Name);
			}
			continue;
		}
		Judge(Tally, "document", File.Name, Listed.DocumentFiles, Features, Difference);
	}
	Tally.Print("document model");
	for (const std::string& Line : Tally.Unlisted)
	{
		// ADD_FAILURE is not fatal, so the loop goes on and each unlisted difference gets its own
		// message.
		ADD_FAILURE() << "unlisted difference: " << Line;
	}
}
