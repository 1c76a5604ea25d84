/*
 * Creates FText values and keeps a process-wide table of translations by namespace and key.
 * Creating a text from a literal copies the translation it finds into the text, or else the
 * literal itself. One mutex guards the table for lookups and changes alike.
 */
#include "CoreText.h"

#include "CoreSingleton.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace
{
	// Null becomes empty text, so a null namespace or key finds the same entry as an empty one.
	std::u16string ToStd(const TCHAR* Text)
	{
		return Text ? std::u16string(Text) : std::u16string();
	}

	// Translations by (namespace, key).
	struct FTranslationTable
	{
		std::mutex Mutex;
		std::map<std::pair<std::u16string, std::u16string>, std::u16string> Entries;
	};

	FTranslationTable& GetTable()
	{
		return TLeakedSingleton<FTranslationTable>::Get();
	}
}

const FText& FText::GetEmpty()
{
	return TLeakedSingleton<FText>::Get();
}

FText FText::FromString(FString Display)
{
	FText Result;
	Result.DisplayString = std::move(Display);
	return Result;
}

FText FInternationalization::ForUseOnlyByLocMacroAndGraphNodeTextLiterals_CreateText(const TCHAR* InTextLiteral, const TCHAR* InNamespace, const TCHAR* InKey)
{
	FText Result;
	Result.Namespace = InNamespace;
	Result.Key = InKey;
	bool bTranslated = false;
	{
		FTranslationTable& Table = GetTable();
		std::lock_guard<std::mutex> Lock(Table.Mutex);
		// An empty table skips building the two key strings.
		if (!Table.Entries.empty())
		{
			const auto Found = Table.Entries.find(std::make_pair(ToStd(InNamespace), ToStd(InKey)));
			if (Found != Table.Entries.end())
			{
				// Copied while the lock is held, since another thread may erase the entry
				// afterwards.
				Result.DisplayString = FString(static_cast<int32>(Found->second.size()), Found->second.data());
				bTranslated = true;
			}
		}
	}
	// A flag rather than a test for empty text, because a translation may itself be empty.
	if (!bTranslated)
	{
		Result.DisplayString = InTextLiteral;
	}
	return Result;
}

void FInternationalization::AddTranslation(const TCHAR* InNamespace, const TCHAR* InKey, const TCHAR* InDisplayString)
{
	FTranslationTable& Table = GetTable();
	std::lock_guard<std::mutex> Lock(Table.Mutex);
	// Replaces the translation if the pair already has one.
	Table.Entries[std::make_pair(ToStd(InNamespace), ToStd(InKey))] = ToStd(InDisplayString);
}

void FInternationalization::RemoveTranslation(const TCHAR* InNamespace, const TCHAR* InKey)
{
	FTranslationTable& Table = GetTable();
	std::lock_guard<std::mutex> Lock(Table.Mutex);
	Table.Entries.erase(std::make_pair(ToStd(InNamespace), ToStd(InKey)));
}

void FInternationalization::ClearTranslations()
{
	FTranslationTable& Table = GetTable();
	std::lock_guard<std::mutex> Lock(Table.Mutex);
	Table.Entries.clear();
}
