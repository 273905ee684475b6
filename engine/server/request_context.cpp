/*
 * Builds one socket's request context, a pipe channel with a writer and reader over it, and ends
 * it by closing the socket before deleting the context.
 */
#include "engine/server/request_context.h"

#include "platform/descriptor.h"

CRequestContext::~CRequestContext() {
    // Explicit resets, since default destruction would free the channel first and leave the
    // writer's unowned channel pointer dangling.
    m_reader.reset();
    m_writer.reset();
    m_channel.reset();
}

void RequestEnd::operator()(CRequestContext* context) const noexcept {
    tessaro::platform::CloseDescriptor(context->m_socket);
    context->m_socket = -1;
    delete context;
}

RequestHandle MakePipeRequest(int socket, CServerSettings* settings, std::shared_ptr<BodyMemoryBudget> bodyBudget,
                              int readTimeoutMs) {
    RequestHandle request;
    try {
        request.reset(new CRequestContext);
    } catch (...) {
        // No handle holds the socket yet, so it is closed here; after this, RequestEnd closes it
        // if a later step throws.
        tessaro::platform::CloseDescriptor(socket);
        throw;
    }
    request->m_socket = socket;
    request->m_channel = std::make_unique<CPipeReplyChannel>(socket, readTimeoutMs);
    request->m_writer = std::make_unique<CReplyWriter>(request->m_channel.get());
    request->m_reader = std::make_unique<CPipeRequestReader>(socket, settings, std::move(bodyBudget), readTimeoutMs);
    return request;
}
