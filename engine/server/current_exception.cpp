/*
 * Turns the exception being handled into an ExceptionReport by rethrowing it and catching it by
 * type. Each exception thrown by pointer is deleted once its text has been read. Standard
 * bad_alloc and anything unknown get fixed titles. Only the web exception brings its own status
 * and log detail; the others keep 500 and no log detail.
 */
#include "engine/server/current_exception.h"

#include <new>

#include "support/registry.h"
#include "support/web_exception.h"
#include "platform/framework_exception.h"

ExceptionReport DescribeCurrentException() {
    try {
        // Rethrows whatever is in flight; with no exception being handled this calls
        // std::terminate.
        throw;
    } catch (CWebException* e) {
        // Everything is copied out of the exception before Delete, so the report holds nothing of
        // it.
        ExceptionReport report{e->GetTypeName(), e->GetMessage() + " " + e->GetDetail(), e->GetPageText(),
                               e->GetHttpStatus(), e->GetLogDetail()};
        e->Delete();
        return report;
    } catch (CMemoryException* e) {
        e->Delete();
        return {"CMemoryException", "Memory access violation occurred.", ""};
    } catch (CFileException* e) {
        std::string text = e->GetErrorMessage();
        e->Delete();
        return {"CFileException", text, ""};
    } catch (CRegistryException* e) {
        std::string text = e->GetErrorMessage();
        e->Delete();
        return {"CRegistryException", text, ""};
    } catch (CException* e) {
        e->Delete();
        return {"CException", "", ""};
    } catch (const std::bad_alloc&) {
        // Reported under the same title and text as a thrown CMemoryException.
        return {"CMemoryException", "Memory access violation occurred.", ""};
    } catch (...) {
        return {"Unknown exception", "", ""};
    }
}
