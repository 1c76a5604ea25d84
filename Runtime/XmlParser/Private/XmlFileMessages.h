#pragma once

#include "CoreMinimal.h"

#include <initializer_list>

// Every message the document model can leave in LastErrorText, in one place:
// localization namespace "XmlParser", key, default English text.
namespace XmlFileMessages
{
	inline FString LoadSuccess()
	{
		return NSLOCTEXT(u"XmlParser", u"LoadSuccess", u"XmlFile was loaded successfully").ToString();
	}

	// The loader appends the path in double quotes.
	inline FString FileLoadFail()
	{
		return NSLOCTEXT(u"XmlParser", u"FileLoadFail", u"Failed to load the file").ToString();
	}

	inline FString ClearSuccess()
	{
		return NSLOCTEXT(u"XmlParser", u"ClearSuccess", u"XmlFile was cleared successfully").ToString();
	}

	inline FString NodeCreateFail()
	{
		return NSLOCTEXT(u"XmlParser", u"NodeCreateFail", u"Failed to parse the loaded document").ToString();
	}

	inline FString MalformedXmlFile()
	{
		return NSLOCTEXT(u"XmlParser", u"MalformedXMLFile", u"Malformed Xml File").ToString();
	}

	// Save appends the path in double quotes.
	inline FString FileSaveFail()
	{
		return NSLOCTEXT(u"XmlParser", u"FileSaveFail", u"Failed to save the file").ToString();
	}

	// A save that would write what does not read back as the same tree writes nothing and leaves one
	// of these. {0} is the element's tag, {1} the attribute's name, and in the last two {2} (or {1})
	// says what is wrong and {3} (or {2}) is the 1-based position of the code unit at fault.
	inline FString SaveInvalidTag()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveInvalidTag",
			u"Element \"{0}\" cannot be saved: its name is not an XML name (a letter, '_' or ':' first, then letters, digits, '-', '.', '_' or ':')")
			.ToString();
	}

	inline FString SaveInvalidAttributeName()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveInvalidAttributeName",
			u"Element \"{0}\" cannot be saved: its attribute \"{1}\" has a name that is not an XML name (a letter, '_' or ':' first, then letters, digits, "
			u"'-', '.', '_' or ':')")
			.ToString();
	}

	inline FString SaveInvalidAttributeValue()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveInvalidAttributeValue",
			u"Element \"{0}\" cannot be saved: the value of its attribute \"{1}\" cannot be read back: {2} at character {3}")
			.ToString();
	}

	inline FString SaveInvalidContent()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveInvalidContent", u"Element \"{0}\" holds text that cannot be read back: {1} at character {2}").ToString();
	}

	// What is wrong, for the last two.
	inline FString SaveLessThan()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveLessThan", u"a '<' begins markup (write &lt; for it, or set the text with SetPlainText)").ToString();
	}

	inline FString SaveGreaterThan()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveGreaterThan", u"a '>' that is not inside double quotes is read as markup (write &gt; for it)").ToString();
	}

	inline FString SaveSlashGreaterThan()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveSlashGreaterThan", u"\"/>\" is read as markup (write /&gt; for it)").ToString();
	}

	inline FString SaveCdataEnd()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveCdataEnd", u"\"]]>\" is not allowed in XML text (write ]]&gt; for it)").ToString();
	}

	inline FString SaveBareAmpersand()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveBareAmpersand", u"an '&' begins no reference such as &amp;, &#38; or &#x26; (write &amp; for a plain '&')")
			.ToString();
	}

	inline FString SaveBadCharacterReference()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveBadCharacterReference", u"a character reference names a character that XML does not allow").ToString();
	}

	inline FString SaveLineBreak()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveLineBreak", u"a line break ends the value when it is read").ToString();
	}

	inline FString SaveControlCharacter()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveControlCharacter", u"a control character that XML does not allow (only tab, line feed and carriage return are)")
			.ToString();
	}

	inline FString SaveUnpairedSurrogate()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveUnpairedSurrogate", u"an unpaired surrogate, which UTF-8 cannot hold").ToString();
	}

	inline FString SaveNonCharacter()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveNonCharacter", u"U+FFFE or U+FFFF, which XML does not allow").ToString();
	}

	inline FString SaveDecodedReference()
	{
		return NSLOCTEXT(u"XmlParser", u"SaveDecodedReference", u"&lt;, &gt; and &apos; in a value read back as '<', '>' and '\''").ToString();
	}

	// Text with each "{N}" replaced by Args[N]; what is put in is not searched again, and a "{N}"
	// without an argument stays.
	inline FString Format(const FString& Text, std::initializer_list<FString> Args)
	{
		FString Result;
		const TCHAR* Chars = *Text;
		const int32 Length = Text.Len();
		for (int32 Index = 0; Index < Length; ++Index)
		{
			if (Chars[Index] == u'{' && Index + 2 < Length && Chars[Index + 1] >= u'0' && Chars[Index + 1] <= u'9' && Chars[Index + 2] == u'}' &&
				static_cast<size_t>(Chars[Index + 1] - u'0') < Args.size())
			{
				Result.Append(Args.begin()[Chars[Index + 1] - u'0']);
				Index += 2;
				continue;
			}
			Result.AppendChar(Chars[Index]);
		}
		return Result;
	}
}
