// List functions: delimited lists read, searched and rebuilt element by element. A list
// is any text with a set of delimiter characters ("," unless the last optional argument
// gives one); see list_cursor.h for the model. Where an edit puts a delimiter into the
// text it is the first character of the set; an empty set inserts nothing.
#include <string>
#include <string_view>

#include "engine/expressions/function_arguments.h"
#include "engine/expressions/function_family.h"
#include "engine/expressions/function_result_limit.h"
#include "engine/expressions/functions/list_cursor.h"
#include "platform/ascii_text.h"

namespace {

// The frame every list function shares: the maximum count first, then the arguments in
// call order, the delimiter set last.
template <unsigned Most>
class CListFunction : public CTSFunction {
protected:
    // Rejects a call with more than Most arguments before any argument is read. Delimiters and
    // SetListResult below can then take an argument count equal to Most to mean that the delimiter
    // set was given.
    void Begin(CExprArgumentList* a) const { CheckAtMostArguments(*this, a, Most); }
    static std::string_view Delimiters(CExprArgumentList* a) {
        // The set is the last argument only when every argument is present, and a single comma
        // otherwise. For ListGetAt (Most 3), ListGetAt(L, 2) splits on "," while ListGetAt(L, 2,
        // ";|") splits on ";" and "|". The view borrows the argument's own text, so it is used
        // only while the argument list stands.
        return ArgumentCount(a) == Most ? std::string_view(Arg(a, Most - 1).AsStdString()) : std::string_view(",");
    }
    // A rebuilt list or an element: the list and the delimiters decide where elements
    // begin and end, and so, with a position, which characters stand (SetMovedText).
    static void SetListResult(ExprYaccStackElement* result, CTracedText text, CExprArgumentList* a,
                              const ExprYaccStackElement* position = nullptr) {
        // The origin sources are the list, the position when one picks the element, and the
        // delimiter argument only when it was given. A null pointer takes the place of a source
        // that is absent.
        SetMovedText(result, std::move(text),
                     {&Arg(a, 0), position, ArgumentCount(a) == Most ? &Arg(a, Most - 1) : nullptr});
    }
};

class CFuncListLen : public CListFunction<2> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        const std::string& list = Arg(a, 0).AsStdString();
        CListCursor cursor(list, Delimiters(a));
        // Count walks every element, and the size_t count is narrowed to the 32-bit integer of the
        // language. "a,,b," gives 2, because the doubled and trailing commas add no elements.
        result->SetInteger(static_cast<std::int32_t>(cursor.Count()));
    }
};

class CFuncListFirst : public CListFunction<2> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        CListCursor cursor(Arg(a, 0).Traced(), Delimiters(a));
        ListElement e;
        // A list with no elements, such as "" or ",,,", gives empty text. Otherwise the result is
        // the first run without a delimiter, so ListFirst(",a,b") is "a".
        SetListResult(result, cursor.Next(e) ? cursor.TracedElement(e) : CTracedText(), a);
    }
};

class CFuncListLast : public CListFunction<2> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        CListCursor cursor(Arg(a, 0).Traced(), Delimiters(a));
        ListElement e;
        ListElement last;
        // last holds the latest element seen and any records whether there was one, so a single
        // pass finds the last element. With no elements the result is empty text.
        bool any = false;
        while (cursor.Next(e)) last = e, any = true;
        SetListResult(result, any ? cursor.TracedElement(last) : CTracedText(), a);
    }
};

class CFuncListRest : public CListFunction<2> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        CListCursor cursor(Arg(a, 0).Traced(), Delimiters(a));
        // The cursor's Rest does the rebuilding; this function only frames the arguments and sets
        // the result.
        SetListResult(result, cursor.Rest(), a);
    }
};

class CFuncListGetAt : public CListFunction<3> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        const CTracedView list = Arg(a, 0).Traced();
        const std::int32_t position = Arg(a, 1).AsInt();
        CListCursor cursor(list, Delimiters(a));
        // ElementAt throws "Invalid position in list" when the list has fewer elements than the
        // position, so a position past the end never yields an empty result. The position joins
        // the origin sources because it chose the element.
        SetListResult(result, cursor.TracedElement(cursor.ElementAt(static_cast<std::size_t>(position))), a,
                      &Arg(a, 1));
    }
};

class CFuncListSetAt : public CListFunction<4> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        const CTracedView list = Arg(a, 0).Traced();
        const std::int32_t position = Arg(a, 1).AsInt();
        const CTracedView value = Arg(a, 2).Traced();
        CListCursor cursor(list, Delimiters(a));
        // The cursor's SetAt builds the new text from the list and the value. The position is an
        // origin source because it decides which characters of the list stand.
        SetListResult(result, cursor.SetAt(static_cast<std::size_t>(position), value), a, &Arg(a, 1));
    }
};

class CFuncListDeleteAt : public CListFunction<3> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        const CTracedView list = Arg(a, 0).Traced();
        const std::int32_t position = Arg(a, 1).AsInt();
        CListCursor cursor(list, Delimiters(a));
        // The same frame as ListSetAt without a value: DeleteAt rebuilds the list, and the
        // position is an origin source.
        SetListResult(result, cursor.DeleteAt(static_cast<std::size_t>(position)), a, &Arg(a, 1));
    }
};

class CFuncListInsertAt : public CListFunction<4> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        const CTracedView list = Arg(a, 0).Traced();
        const std::int32_t position = Arg(a, 1).AsInt();
        const CTracedView value = Arg(a, 2).Traced();
        CListCursor cursor(list, Delimiters(a));
        // The value is read as traced text so that its characters keep their origin inside the
        // list that InsertAt returns.
        SetListResult(result, cursor.InsertAt(static_cast<std::size_t>(position), value), a, &Arg(a, 1));
    }
};

class CFuncListPrepend : public CListFunction<3> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        const CTracedView list = Arg(a, 0).Traced();
        const CTracedView value = Arg(a, 1).Traced();
        CListCursor cursor(list, Delimiters(a));
        ListElement e;
        // With no elements, as for "" or ",,", the result is the value alone and no delimiter is
        // added: ListPrepend(",,", "a") is "a".
        if (!cursor.Next(e)) {
            SetListResult(result, CTracedText::Slice(value), a);
            return;
        }
        CTracedText out;
        // The extra byte covers the inserted delimiter, which is at most one character and nothing
        // at all for an empty set.
        out.Reserve(value.text().size() + 1 + list.text().size());
        // The list is appended whole, delimiters included, and is not rebuilt. ListPrepend(",b",
        // "a") is "a,,b", which still reads as the elements a and b because a run of delimiters
        // counts once. With an empty set, ListPrepend("xy", "a", "") is "axy".
        out.Append(value).AppendLiteral(cursor.InsertedDelimiter()).Append(list);
        SetListResult(result, std::move(out), a);
    }
};

class CFuncListAppend : public CListFunction<3> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        const CTracedView list = Arg(a, 0).Traced();
        const CTracedView value = Arg(a, 1).Traced();
        CListCursor cursor(list, Delimiters(a));
        ListElement e;
        // The same empty-list case as ListPrepend: the value stands alone.
        if (!cursor.Next(e)) {
            SetListResult(result, CTracedText::Slice(value), a);
            return;
        }
        CTracedText out;
        out.Reserve(list.text().size() + 1 + value.text().size());
        // Trailing delimiters of the list stay: ListAppend("a,", "b") is "a,,b", still the two
        // elements a and b.
        out.Append(list).AppendLiteral(cursor.InsertedDelimiter()).Append(value);
        SetListResult(result, std::move(out), a);
    }
};

// The searches: the 1-based position of the first element that matches, 0 when none.
template <class Match>
std::int32_t FirstMatching(CListCursor& cursor, Match match) {
    ListElement e;
    // The cursor is read from its current place, so each caller passes a new cursor. Positions
    // count elements, not bytes, and the scan stops at the first match.
    for (std::int32_t position = 1; cursor.Next(e); ++position)
        if (match(cursor.Element(e))) return position;
    // Reached only when no element matched, which includes a list with no elements.
    return 0;
}

class CFuncListFind : public CListFunction<3> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        const std::string& list = Arg(a, 0).AsStdString();
        const std::string_view value = Arg(a, 1).AsStdString();
        CListCursor cursor(list, Delimiters(a));
        // The element must equal the value byte for byte: ListFind("ab,c", "a") is 0 and
        // ListFind("ab,c", "c") is 2.
        result->SetInteger(FirstMatching(cursor, [&](std::string_view element) { return element == value; }));
    }
};

// The NoCase searches take A-Z as a-z and compare every other byte as it is, as the
// comparison operators do: "É" and "é" are different elements here.
class CFuncListFindNoCase : public CListFunction<3> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        const std::string& list = Arg(a, 0).AsStdString();
        const std::string_view value = Arg(a, 1).AsStdString();
        CListCursor cursor(list, Delimiters(a));
        // EqualsNoCase compares each element whole, so ListFindNoCase("A,b", "B") is 2.
        result->SetInteger(FirstMatching(
            cursor, [&](std::string_view element) { return tessaro::platform::EqualsNoCase(element, value); }));
    }
};

class CFuncListContains : public CListFunction<3> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        const std::string& list = Arg(a, 0).AsStdString();
        const std::string_view part = Arg(a, 1).AsStdString();
        CListCursor cursor(list, Delimiters(a));
        // An empty part is answered 0 before any scan; without that check, find would match every
        // element at offset 0 and give 1. Otherwise the part may lie anywhere in an element:
        // ListContains("apple,pear", "ea") is 2.
        result->SetInteger(part.empty() ? 0 : FirstMatching(cursor, [&](std::string_view element) {
            return element.find(part) != std::string_view::npos;
        }));
    }
};

class CFuncListContainsNoCase : public CListFunction<3> {
public:
    void DoIt(CRuntimeInterface*, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        const std::string& list = Arg(a, 0).AsStdString();
        const std::string_view part = Arg(a, 1).AsStdString();
        CListCursor cursor(list, Delimiters(a));
        // The same empty-part rule as ListContains, with ContainsNoCase doing the search in each
        // element.
        result->SetInteger(part.empty() ? 0 : FirstMatching(cursor, [&](std::string_view element) {
            return tessaro::platform::ContainsNoCase(element, part);
        }));
    }
};

// The new delimiter stands between elements only: a trailing one would show in the page.
class CFuncListChangeDelims : public CListFunction<3> {
public:
    void DoIt(CRuntimeInterface* runtime, CExprArgumentList* a, ExprYaccStackElement* result) override {
        Begin(a);
        const CTracedView list = Arg(a, 0).Traced();
        const CTracedView separator = Arg(a, 1).Traced();
        // The third argument is the old delimiter set that splits the list. The second is the new
        // separator text, which may be longer than one byte.
        CListCursor cursor(list, Delimiters(a));
        CTracedText out;
        // The reserve covers the list plus one separator. The limit below, not the reserve, bounds
        // how far the result may grow.
        out.Reserve(list.text().size() + separator.text().size());
        const std::size_t limit = MaxFunctionResultBytes(runtime);
        ListElement e;
        // first is true only for the first element, so separators go between elements only.
        // ListChangeDelims(",a,,b,", "; ") is "a; b": the leading, doubled and trailing commas are
        // all gone.
        for (bool first = true; cursor.Next(e); first = false) {
            // A long delimiter between many elements multiplies the text.
            if (!first && out.size() + separator.text().size() + (e.end - e.start) > limit)
                ThrowFunctionResultTooLong("ListChangeDelims(List, NewDelimiter, Delimiters)", limit);
            if (!first) out.Append(separator);
            // Each element is copied by its offsets from the traced list, so its characters keep
            // their origin while the old delimiters drop out.
            out.Append(list, e.start, e.end - e.start);
        }
        // A list with no elements gives empty text.
        SetListResult(result, std::move(out), a);
    }
};

// In every row, the magnitude of the argument count is one less than its class's Most, which is
// the place of the optional delimiter set. The last declared type of each row is that set.
const FunctionTableRow kRows[] = {
    {"ListLen", -1, PackArgTypes(arg_type::kString, arg_type::kString), answer::kArguments, MakeFunction<CFuncListLen>},
    {"ListFirst", -1, PackArgTypes(arg_type::kString, arg_type::kString), answer::kArguments,
     MakeFunction<CFuncListFirst>},
    {"ListLast", -1, PackArgTypes(arg_type::kString, arg_type::kString), answer::kArguments,
     MakeFunction<CFuncListLast>},
    {"ListRest", -1, PackArgTypes(arg_type::kString, arg_type::kString), answer::kArguments,
     MakeFunction<CFuncListRest>},
    {"ListGetAt", -2, PackArgTypes(arg_type::kString, arg_type::kPositiveInteger, arg_type::kString),
     answer::kArguments, MakeFunction<CFuncListGetAt>},
    {"ListSetAt", -3, PackArgTypes(arg_type::kString, arg_type::kPositiveInteger, arg_type::kString, arg_type::kString),
     answer::kArguments, MakeFunction<CFuncListSetAt>},
    {"ListDeleteAt", -2, PackArgTypes(arg_type::kString, arg_type::kPositiveInteger, arg_type::kString),
     answer::kArguments, MakeFunction<CFuncListDeleteAt>},
    {"ListInsertAt", -3,
     PackArgTypes(arg_type::kString, arg_type::kPositiveInteger, arg_type::kString, arg_type::kString),
     answer::kArguments, MakeFunction<CFuncListInsertAt>},
    {"ListPrepend", -2, PackArgTypes(arg_type::kString, arg_type::kString, arg_type::kString), answer::kArguments,
     MakeFunction<CFuncListPrepend>},
    {"ListAppend", -2, PackArgTypes(arg_type::kString, arg_type::kString, arg_type::kString), answer::kArguments,
     MakeFunction<CFuncListAppend>},
    {"ListFind", -2, PackArgTypes(arg_type::kString, arg_type::kString, arg_type::kString), answer::kArguments,
     MakeFunction<CFuncListFind>},
    {"ListFindNoCase", -2, PackArgTypes(arg_type::kString, arg_type::kString, arg_type::kString), answer::kArguments,
     MakeFunction<CFuncListFindNoCase>},
    {"ListContains", -2, PackArgTypes(arg_type::kString, arg_type::kString, arg_type::kString), answer::kArguments,
     MakeFunction<CFuncListContains>},
    {"ListContainsNoCase", -2, PackArgTypes(arg_type::kString, arg_type::kString, arg_type::kString),
     answer::kArguments, MakeFunction<CFuncListContainsNoCase>},
    {"ListChangeDelims", -2, PackArgTypes(arg_type::kString, arg_type::kString, arg_type::kString), answer::kArguments,
     MakeFunction<CFuncListChangeDelims>},
};

}  // namespace

// extern gives the const table external linkage, which a namespace-scope const object otherwise
// lacks, so other files can name the family.
extern const FunctionFamily kListFunctions{kRows, std::size(kRows)};
