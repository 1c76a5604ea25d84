#pragma once

#include "CoreString.h"

// A localizable text: a display string together with the namespace and key it was made from.
// A default-constructed text is empty and has no namespace or key.
class CORE_API FText
{
public:
	FText() = default;

	// The display string: the registered translation of (namespace, key) when the text was made,
	// otherwise the default text.
	const FString& ToString() const { return DisplayString; }
	const FString& GetNamespace() const { return Namespace; }
	const FString& GetKey() const { return Key; }
	bool IsEmpty() const { return DisplayString.IsEmpty(); }

	static const FText& GetEmpty();
	// A text that is not localizable: display string only.
	static FText FromString(FString Display);

	// Same display string.
	bool EqualTo(const FText& Other) const { return DisplayString == Other.DisplayString; }

private:
	friend class FInternationalization;

	FString DisplayString;
	FString Namespace;
	FString Key;
};

// The host's text localization: a small table of translations by (namespace, key).
// Texts made after a translation is registered display it; texts made before keep what they had.
class CORE_API FInternationalization
{
public:
	// Makes a localizable text from its default text, namespace and key.
	static FText ForUseOnlyByLocMacroAndGraphNodeTextLiterals_CreateText(const TCHAR* InTextLiteral, const TCHAR* InNamespace, const TCHAR* InKey);

	// Registers (or replaces) the display string of (namespace, key). Thread-safe.
	static void AddTranslation(const TCHAR* InNamespace, const TCHAR* InKey, const TCHAR* InDisplayString);
	// Removes one translation, or all of them.
	static void RemoveTranslation(const TCHAR* InNamespace, const TCHAR* InKey);
	static void ClearTranslations();
};

// A localizable text literal: NSLOCTEXT(u"Namespace", u"Key", u"Default text").
#define NSLOCTEXT(InNamespace, InKey, InTextLiteral) \
	FInternationalization::ForUseOnlyByLocMacroAndGraphNodeTextLiterals_CreateText(InTextLiteral, InNamespace, InKey)
