/*
 * Page-bound forms of the expression bridge: each hands the page's scopes and its expression store
 * to the matching EvaluatePage call, so callers need only the page.
 */
#include "engine/templates/interpreter/page_evaluation.h"

#include "engine/templates/scopes/page_scopes.h"
#include "engine/templates/interpreter/template_page.h"

std::string EvaluateOnPage(CQueryPage& page, const std::string& text, int row, int contextFlag, int mode) {
    return EvaluatePageExpression(page.GetScopes(), page.Expressions(), text, row, contextFlag, mode);
}

CTracedText EvaluateTracedOnPage(CQueryPage& page, const std::string& expression, int row) {
    // The trailing 1 is the SQL-text context, as contextFlag 1 is for EvaluateOnPage.
    return EvaluatePageTracedText(page.GetScopes(), page.Expressions(), CTracedView::Literal(expression), row, 1);
}

bool EvaluateConditionOnPage(CQueryPage& page, const std::string& condition, int row) {
    return EvaluatePageCondition(page.GetScopes(), page.Expressions(), condition, row);
}
