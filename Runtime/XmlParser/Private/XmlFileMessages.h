#pragma once

#include "CoreMinimal.h"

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
}
