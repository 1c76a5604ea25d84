/*
 * Pins down, as plain data, how a lenient, event-driven XML scan reads small documents, malformed
 * ones included. Each row is independent of the others and carries its own input with everything a
 * scan of it must yield, so a test loops over the table, copies the input into a buffer, scans it
 * and compares the outcome field by field. The table holds no logic and is constant, so the same
 * rows serve every scan path and buffer placement. Rows are grouped by topic, and many differ from
 * a neighbour by one detail that changes the reading.
 */
#pragma once

// Documents and the whole event log, result, message key and final line each one gives. Used by the
// public tests and, over both block scanners, by the white-box tests.

#include "CoreTypes.h"

namespace FastXmlTest
{
	// Filled by position, so the order of the members is part of the format of every row, and a
	// reordering that still compiles would silently swap meanings. The pointers refer to string
	// literals, so nothing is owned or freed. Keep all six values in a row: an omitted last one
	// would become 0, while lines count from 1.
	struct FScanCase
	{
		// Put into the failure trace by the table test, which is what tells one row from another
		// when a check fails inside the loop.
		const char* Name;
		// Ends at its NUL, since no length is stored with it. The scan rewrites the text in place,
		// for example when it compacts line breaks, so a test must scan a writable copy and not
		// this literal.
		const char16_t* Input;
		const char* Events;
		// True does not mean well-formed: a lone "<" succeeds without events, and so does "<a><b",
		// although a is still open. Events reported before a failure stay in the log, so a false
		// row can have a long one.
		bool bResult;
		// An empty key does not imply success: a "?" in a tag without ">" right after it gives
		// false and no message, so the result and the key have to be checked separately.
		const char16_t* Key; // u"" for an empty message
		// Starts at 1 and grows with line feeds, not carriage returns. Those inside comments,
		// attribute values and element names are left out: in ValueLineFeedsNotCounted the one in
		// the value is skipped and the two outside it give 1 + 2 = 3. An unterminated document
		// type reports the line it starts on.
		int32 Line;
	};

	inline const FScanCase ScanCases[] = {
		// Elements, texts and attributes.
		{"TextElement", u"<a>hi</a>", R"(E(a,"hi",1) C(a))", true, u"", 1},
		{"EmptyElementWithAttributes", u"<a x=\"1\" y='2'/>", R"(E(a,null,1) A(x,"1") A(y,"2") C(a))", true, u"", 1},
		{"NestedOnLines", u"<a>\n<b/>\n</a>", R"(E(a,null,2) E(b,null,2) C(b) C(a))", true, u"", 3},
		{"SiblingsAndText", u"<a><b>x</b><c/></a>", R"(E(a,null,1) E(b,"x",1) C(b) E(c,null,1) C(c) C(a))", true, u"", 1},
		{"MultiLineTextCompacted", u"<a>\n  one\n  two\n</a>", R"(E(a,"one two ",4) C(a))", true, u"", 4},
		{"CrLfRunIsOneSpace", u"<a>one\r\n\ttwo</a>", R"(E(a,"one two",2) C(a))", true, u"", 2},
		{"SpaceBeforeLineBreakKept", u"<a>x \n y</a>", R"(E(a,"x  y",2) C(a))", true, u"", 2},
		{"InnerSpacesKept", u"<a>x  y</a>", R"(E(a,"x  y",1) C(a))", true, u"", 1},
		{"WhitespaceTextIsNull", u"<a>  </a>", R"(E(a,null,1) C(a))", true, u"", 1},
		{"CarriageReturnNotCounted", u"<a>\r\n</a>", R"(E(a,null,2) C(a))", true, u"", 2},
		{"QuotedValueHoldsGreater", u"<a b=\"x>y\">t</a>", R"(E(a,"t",1) A(b,"x>y") C(a))", true, u"", 1},
		{"ApostropheValueHoldsQuote", u"<a b='x\"y'/>", R"(E(a,null,1) A(b,"x"y") C(a))", true, u"", 1},
		{"EntityKeptAsWritten", u"<a>&amp;</a>", R"(E(a,"&amp;",1) C(a))", true, u"", 1},
		{"ContentElementWithAttributes", u"<a x=\"1\"></a>", R"(E(a,null,1) A(x,"1") C(a))", true, u"", 1},
		{"SpacesAroundEquals", u"<a b = \"1\"/>", R"(E(a,null,1) A(b,"1") C(a))", true, u"", 1},
		{"NoSpaceBetweenAttributes", u"<a b=\"1\"c=\"2\"/>", R"(E(a,null,1) A(b,"1") A(c,"2") C(a))", true, u"", 1},
		{"SpaceBeforeSlash", u"<a />", R"(E(a,null,1) C(a))", true, u"", 1},
		{"StretchBeforeEqualsPassedOver", u"<a b c=\"1\"/>", R"(E(a,null,1) A(b,"1") C(a))", true, u"", 1},
		{"UnquotedValueDropsRest", u"<a b=1 c=\"2\">x</a>", R"(E(a,"x",1) C(a))", true, u"", 1},
		{"ValueLineFeedsNotCounted", u"<a b=\"1\n2\"\n c=\"3\"/>\n<r/>", R"(E(a,null,2) A(b,"1\n2") A(c,"3") C(a) E(r,null,3) C(r))", true, u"", 3},
		{"NameWithLineFeedDoesNotClose", u"<a\n b=\"1\"></a>", R"(E(a\n,null,1) A(b,"1"))", false, u"OpenCloseTagsNotMatched", 1},
		{"NonAsciiNamesAndText", u"<\u00e9t\u00e9 \u540d=\"\u5024\">caf\u00e9 \U0001F600</\u00e9t\u00e9>", "E(\u00e9t\u00e9,\"caf\u00e9 \U0001F600\",1) A(\u540d,\"\u5024\") C(\u00e9t\u00e9)", true, u"", 1},

		// Declarations and processing instructions.
		{"DeclarationThenRoot", u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>", R"(D(1) E(r,null,2) C(r))", true, u"", 2},
		{"DeclarationAtEnd", u"<?xml version=\"1.0\"?>", R"(D(1))", true, u"", 1},
		{"DeclarationWithoutAttributes", u"<?xml?>", R"(D(1))", true, u"", 1},
		{"DeclarationWithoutLeadingQuestionMark", u"<xml?>", R"(D(1))", true, u"", 1},
		{"ProcessingInstruction", u"<?xml-stylesheet href=\"s\"?>", R"(E(xml-stylesheet,null,1) A(href,"s") C(xml-stylesheet))", true, u"", 1},
		{"UpperCaseXmlIsNotDeclaration", u"<?XML version=\"1.0\"?>", R"(E(XML,null,1) A(version,"1.0") C(XML))", true, u"", 1},
		{"QuestionMarkEndsElementTag", u"<a b=\"1\"?>", R"(E(a,null,1) A(b,"1") C(a))", true, u"", 1},
		{"QuestionMarkWithoutGreaterFailsQuietly", u"<a b=\"1\"?x>", "", false, u"", 1},

		// Comments.
		{"CommentSpacesBeforeTextDropped", u"<!--  note -->", R"(K("note "))", true, u"", 1},
		{"EmptyComment", u"<!---->", R"(K(""))", true, u"", 1},
		{"CommentTabKept", u"<!--\tx-->", R"(K("\tx"))", true, u"", 1},
		{"CommentEndsAtFirstArrow", u"<!--a--->", R"(K("a-"))", true, u"", 1},
		{"CommentAfterElementText", u"<a>t<!-- c --></a>", R"(E(a,"t",1) K("c ") C(a))", true, u"", 1},
		{"CommentAfterRoot", u"<a></a>\n<!-- x -->", R"(E(a,null,1) C(a) K("x "))", true, u"", 2},
		{"CommentWithoutEnd", u"<!-- open", "", true, u"", 1},
		{"CommentWithoutEndAfterText", u"<a>t<!-- open", R"(E(a,"t",1))", true, u"", 1},
		{"CommentLineFeedsNotCounted", u"<!--a\nb-->\n<r/>", R"(K("a\nb") E(r,null,2) C(r))", true, u"", 2},
		{"ManyCommentsWithoutEnd", u"<!--<!--<!--<!-- x", "", true, u"", 1},

		// The lenient reading of everything else.
		{"TwoTopLevelElements", u"<a/><b/>", R"(E(a,null,1) C(a) E(b,null,1) C(b))", true, u"", 1},
		{"JunkAfterRoot", u"<a/>junk", R"(E(a,null,1) C(a))", true, u"", 1},
		{"TextBeforeRoot", u"hello <a/>", "", true, u"", 1},
		{"TailAfterChildEndsOpen", u"<a><b/>tail", R"(E(a,null,1) E(b,null,1) C(b))", true, u"", 1},
		{"TailAfterChildReadsAsElement", u"<a><b/>tail</a>", R"(E(a,null,1) E(b,null,1) C(b))", false, u"ElementDataNotTerminated", 1},
		{"EmptyCloseTag", u"<a></>", R"(E(a,null,1) C(a))", true, u"", 1},
		{"CdataReadAsElement", u"<a><![CDATA[x]]></a>", R"(E(a,null,1) E(![CDATA[x]],null,1))", false, u"OpenCloseTagsNotMatched", 1},
		{"WhitespaceOnly", u"  \n \r\n\t", "", true, u"", 3},

		// One document type declaration before the root is passed over without an event; its line feeds
		// count. Quoted strings, and in the internal subset comments and processing instructions, hold
		// no end.
		{"DocTypeSystemOneLine", u"<!DOCTYPE r SYSTEM \"r.dtd\"><r>t</r>", R"(E(r,"t",1) C(r))", true, u"", 1},
		{"DocTypePublicOverLines", u"<!DOCTYPE r\n  PUBLIC \"-//A//B>\"\n  'r.dtd'>\n<r/>", R"(E(r,null,4) C(r))", true, u"", 4},
		{"DocTypeSubsetHoldsGreaterAndBrackets",
			u"<!DOCTYPE r [\n<!ENTITY e \"a>]b\">\n<!ATTLIST r v CDATA 'x>]'>\n<!-- ]> \" -->\n<?pi ]>'?>\n]>\n<r/>", R"(E(r,null,7) C(r))", true, u"", 7},
		{"DocTypeAfterDeclaration", u"<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<r/>", R"(D(1) E(r,null,3) C(r))", true, u"", 3},
		{"DocTypeAfterComment", u"<!-- c -->\n<!DOCTYPE r>\n<r/>", R"(K("c ") E(r,null,3) C(r))", true, u"", 3},
		{"DocTypeAfterInstruction", u"<?xml-stylesheet href=\"s\"?><!DOCTYPE r><!--k--><r/>",
			R"(E(xml-stylesheet,null,1) A(href,"s") C(xml-stylesheet) K("k") E(r,null,1) C(r))", true, u"", 1},
		{"DocTypeKeywordThenLineFeed", u"<!DOCTYPE\nr\n><r/>", R"(E(r,null,3) C(r))", true, u"", 3},
		{"DocTypeLinesCountInFailures", u"<!DOCTYPE r [\n]>\n<r>\n</s>", R"(E(r,null,4))", false, u"OpenCloseTagsNotMatched", 4},
		{"DocTypeNotTerminated", u"<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e \"x\">\n<r/>", R"(D(1))", false, u"DocTypeNotTerminated", 2},
		{"DocTypeEndsInsideQuote", u"<!DOCTYPE r SYSTEM \"r.dtd>\n<r/>", "", false, u"DocTypeNotTerminated", 1},
		{"DocTypeEndsInsideSubsetComment", u"<!DOCTYPE r [<!-- ]> -- >\n<r/>", "", false, u"DocTypeNotTerminated", 1},
		{"DocTypeEndsAfterKeyword", u"<!DOCTYPE ", "", false, u"DocTypeNotTerminated", 1},
		// Anywhere else, and in any other spelling, it is read as an element "!DOCTYPE" as before.
		{"DocTypeAfterRootStart", u"<r><!DOCTYPE x=\"1\"/></r>", R"(E(r,null,1) E(!DOCTYPE,null,1) A(x,"1") C(!DOCTYPE) C(r))", true, u"", 1},
		{"DocTypeAfterEmptyRoot", u"<r/><!DOCTYPE x=\"1\"/>", R"(E(r,null,1) C(r) E(!DOCTYPE,null,1) A(x,"1") C(!DOCTYPE))", true, u"", 1},
		{"DocTypeInsideOpenInstruction", u"<?p><!--c--><!DOCTYPE x=\"1\"/></p>", R"(E(p,null,1) K("c") E(!DOCTYPE,null,1) A(x,"1") C(!DOCTYPE) C(p))", true,
			u"", 1},
		{"SecondDocTypeReadAsElement", u"<!DOCTYPE a><!DOCTYPE b=\"1\"/>", R"(E(!DOCTYPE,null,1) A(b,"1") C(!DOCTYPE))", true, u"", 1},
		{"LowerCaseDocTypeReadAsElement", u"<!doctype r=\"1\"/>", R"(E(!doctype,null,1) A(r,"1") C(!doctype))", true, u"", 1},
		{"DocTypeWithoutNameReadAsElement", u"<!DOCTYPE><r/>", R"(E(!DOCTYPE,null,1) E(r,null,1) C(r))", false, u"InvalidFileFormat", 1},

		// Failures.
		{"UnclosedAtEnd", u"<a><b></b>", R"(E(a,null,1) E(b,null,1) C(b))", false, u"InvalidFileFormat", 1},
		{"AttributesReachEnd", u"<a b=\"1\"", "", true, u"", 1},
		{"AttributesReachEndWhileOpen", u"<a><b x=\"1\"", R"(E(a,null,1))", false, u"InvalidFileFormat", 1},
		{"NameReachesEndWhileOpen", u"<a><b", R"(E(a,null,1))", true, u"", 1},
		{"TextNotTerminated", u"<a>text", "", false, u"ElementDataNotTerminated", 1},
		{"ContentTagAtEnd", u"<a b=\"1\">", "", false, u"ElementDataNotTerminated", 1},
		{"MismatchedClose", u"<a></b>", R"(E(a,null,1))", false, u"OpenCloseTagsNotMatched", 1},
		{"CloseWithoutOpen", u"</a>", "", false, u"OpenCloseTagsNotMatched", 1},
		{"CloseNameKeepsSpace", u"<a>x</a >", R"(E(a,"x",1))", false, u"OpenCloseTagsNotMatched", 1},
		{"CloseCaseMatters", u"<a></A>", R"(E(a,null,1))", false, u"OpenCloseTagsNotMatched", 1},
		{"NoClosingQuote", u"<a b=\"1>", "", false, u"NoClosingQuoteForAttribute", 1},
		{"FailureLineIsCurrentLine", u"<a>\n\n<b>\n</c>", R"(E(a,null,3) E(b,null,4))", false, u"OpenCloseTagsNotMatched", 4},

		// Reads that must stay inside the text.
		{"SlashIsLastCodeUnit", u"<a b=\"1\"/", R"(E(a,null,1) A(b,"1") C(a))", true, u"", 1},
		{"SlashLastAfterSpace", u"<a /", R"(E(a,null,1) C(a))", true, u"", 1},
		{"TextStartsWithGreater", u">", "", false, u"ElementDataNotTerminated", 1},
		{"TextStartsWithGreaterThenClose", u"></>", R"(E(,null,1) C())", true, u"", 1},
		{"LoneLessThan", u"<", "", true, u"", 1},
		{"LessThanBang", u"<!", "", true, u"", 1},
		{"LessThanBangDash", u"<!-", "", true, u"", 1},
		{"LessThanQuestion", u"<?", "", true, u"", 1},
		{"OpenCommentOnly", u"<!--", "", true, u"", 1},
		{"CloseTagWithoutGreater", u"<a></a", R"(E(a,null,1) C(a))", true, u"", 1},
		{"QuestionMarkLast", u"<a b=\"1\"?", "", false, u"", 1},
		{"EqualsLast", u"<a b=", "", true, u"", 1},
		{"QuoteLast", u"<a b=\"", "", false, u"NoClosingQuoteForAttribute", 1},

		// Where an empty-element tag continues is decided by the form of the tag.
		{"SlashInNameWithAttributes", u"<a/b c=\"1\"/>", R"(E(a,null,1) A(c,"1") C(a))", true, u"", 1},
		{"SlashInNameWithoutAttributes", u"<a/b/>", R"(E(a,null,1) C(a))", true, u"", 1},
		{"CodeUnitAfterSlashPassedOver", u"<a b=\"1\"/x<c/>", R"(E(a,null,1) A(b,"1") C(a) E(c,null,1) C(c))", true, u"", 1},
	};
}
