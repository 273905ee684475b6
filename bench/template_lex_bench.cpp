// Lexing a template ahead of its parse, as the first request for a file does: sections nested
// inside each other at growing depths, against a template of the same sections one after the
// other (what an author writes instead). items_per_second is lexemes per second: the same
// figure at every depth says the cost grows with the text, not with the square of its depth.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/templates/interpreter/lexed_templates.h"
#include "engine/templates/interpreter/template_tables.h"

namespace {

const CTemplateTables& Tables() {
    static const std::unique_ptr<CTemplateTables> tables = CTemplateTables::Load();
    return *tables;
}

std::string Nested(int sections) {
    std::string text;
    for (int i = 0; i < sections; ++i) text += "<TSOUTPUT>";
    text += "x";
    for (int i = 0; i < sections; ++i) text += "</TSOUTPUT>";
    return text;
}

std::string OneAfterAnother(int sections) {
    std::string text;
    for (int i = 0; i < sections; ++i) text += "<TSOUTPUT>x</TSOUTPUT>";
    return text;
}

void Lex(benchmark::State& state, const std::string& text) {
    std::size_t lexemes = 0;
    for (auto _ : state) {
        const auto form = CLexedTemplate::Lex(text, Tables().Lex(), std::size_t{64} << 20);
        if (!form) {
            state.SkipWithError("the form was refused");
            return;
        }
        lexemes = form->Lexemes().size();
        benchmark::DoNotOptimize(form.get());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lexemes));
}

void BM_NestedSections(benchmark::State& state) {
    Lex(state, Nested(static_cast<int>(state.range(0))));
}
void BM_SectionsOneAfterAnother(benchmark::State& state) {
    Lex(state, OneAfterAnother(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_NestedSections)->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK(BM_SectionsOneAfterAnother)->Arg(1000)->Arg(4000)->Arg(16000);

}  // namespace
