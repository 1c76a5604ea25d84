// Fuzzes FFastXml::ParseXmlFile with arbitrary bytes read as a UTF-16 (little-endian) text in an
// exactly sized, NUL-terminated block: every string handed to the handler must lie inside the text
// and end with a NUL there; the slow tasks must pair up; progress must never decrease.

#include "CoreMinimal.h"
#include "FastXml.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
	[[noreturn]] void Fail(const char* What)
	{
		std::fprintf(stderr, "FastXmlFuzz: %s\n", What);
		std::abort();
	}

#define FUZZ_CHECK(Expr) \
	do \
	{ \
		if (!(Expr)) \
		{ \
			Fail(#Expr); \
		} \
	} while (false)

	// Checks every string it gets; returns false at event number FailAt (0: never).
	class FCheckingHandler : public IFastXmlCallback
	{
	public:
		FCheckingHandler(const char16_t* InBegin, const char16_t* InEnd, uint32_t InFailAt)
			: Begin(InBegin)
			, End(InEnd)
			, FailAt(InFailAt)
		{
		}

		bool OnXmlDeclaration(const char16_t* ElementData, int32 Line) override
		{
			FUZZ_CHECK(ElementData == nullptr);
			CheckLine(Line);
			return Next();
		}
		bool OnElement(const char16_t* Name, const char16_t* Data, int32 Line) override
		{
			CheckString(Name);
			if (Data != nullptr)
			{
				CheckString(Data);
				FUZZ_CHECK(Data[0] != 0);
			}
			CheckLine(Line);
			return Next();
		}
		bool OnAttribute(const char16_t* Name, const char16_t* Value) override
		{
			CheckString(Name);
			CheckString(Value);
			return Next();
		}
		bool OnElementClose(const char16_t* Name) override
		{
			CheckString(Name);
			return Next();
		}
		bool OnComment(const char16_t* Text) override
		{
			CheckString(Text);
			return Next();
		}

	private:
		void CheckString(const char16_t* Text) const
		{
			FUZZ_CHECK(Text != nullptr);
			FUZZ_CHECK(Text >= Begin && Text <= End);
			const char16_t* At = Text;
			while (At < End && *At != 0)
			{
				++At;
			}
			FUZZ_CHECK(*At == 0);
		}
		void CheckLine(int32 Line)
		{
			FUZZ_CHECK(Line >= LastLine);
			LastLine = Line;
		}
		bool Next() { return ++Events != FailAt; }

		const char16_t* Begin;
		const char16_t* End; // the terminating NUL
		uint32_t FailAt;
		uint32_t Events = 0;
		int32 LastLine = 1;
	};

	// Checks the slow tasks and progress; the cancel request becomes pending at query CancelAt (0: never).
	class FCheckingFeedback : public FFeedbackContext
	{
	public:
		FCheckingFeedback(int64 InLength, uint32_t InCancelAt)
			: Length(InLength)
			, CancelAt(InCancelAt)
		{
		}

		void BeginSlowTask(const FText& Task, bool bShowProgressDialog, bool bShowCancelButton) override
		{
			FUZZ_CHECK(GetSlowTaskDepth() == 0);
			FFeedbackContext::BeginSlowTask(Task, bShowProgressDialog, bShowCancelButton);
			++Begun;
		}
		void EndSlowTask() override
		{
			FUZZ_CHECK(GetSlowTaskDepth() == 1);
			FFeedbackContext::EndSlowTask();
		}
		void UpdateProgress(int32 Numerator, int32 Denominator) override
		{
			FUZZ_CHECK(GetSlowTaskDepth() == 1);
			FUZZ_CHECK(Denominator == Length);
			FUZZ_CHECK(Numerator >= Last && Numerator <= Denominator);
			Last = Numerator;
		}
		bool ReceivedUserCancel() override
		{
			FUZZ_CHECK(GetSlowTaskDepth() == 1);
			return CancelAt != 0 && ++Queries >= CancelAt;
		}

		int32 Begun = 0;

	private:
		int64 Length;
		uint32_t CancelAt;
		uint32_t Queries = 0;
		int32 Last = 0;
	};

	void ParseOnce(const uint8_t* Data, size_t Units, bool bWithFeedback, uint32_t FailAt, uint32_t CancelAt)
	{
		char16_t* const Text = static_cast<char16_t*>(std::malloc((Units + 1) * sizeof(char16_t)));
		if (Units != 0)
		{
			std::memcpy(Text, Data, Units * sizeof(char16_t));
		}
		Text[Units] = 0;
		size_t Length = 0;
		while (Text[Length] != 0)
		{
			++Length;
		}

		FCheckingHandler Handler(Text, Text + Length, FailAt);
		FCheckingFeedback Feedback(static_cast<int64>(Length), CancelAt);
		FText Message = FText::FromString(FString(u"stale"));
		int32 Line = -1;
		const bool bResult = FFastXml::ParseXmlFile(&Handler, nullptr, Text, bWithFeedback ? &Feedback : nullptr, true, true, Message, Line);
		FUZZ_CHECK(Line >= 1);
		FUZZ_CHECK(!bResult || Message.IsEmpty());
		FUZZ_CHECK(Message.IsEmpty() || Message.GetNamespace() == FString(u"FastXml"));
		FUZZ_CHECK(Length != 0 || (!bResult && Message.GetKey() == FString(u"NoFileNameOrContentsPassedIn")));
		FUZZ_CHECK(Feedback.GetSlowTaskDepth() == 0);
		FUZZ_CHECK(!bWithFeedback || Length == 0 || Feedback.Begun == 1);
		std::free(Text);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const size_t Units = Size / 2; // an odd last byte is dropped
	uint32_t Hash = 2166136261u;
	for (size_t Index = 0; Index < Size; ++Index)
	{
		Hash = (Hash ^ Data[Index]) * 16777619u;
	}
	ParseOnce(Data, Units, false, 0, 0);
	ParseOnce(Data, Units, true, 0, 0);
	// Stop early through the handler or a cancel request, chosen by the input.
	ParseOnce(Data, Units, true, 1 + Hash % 16, 1 + (Hash >> 8) % 8);
	return 0;
}
