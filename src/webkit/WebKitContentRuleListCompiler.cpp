#include "webkit/WebKitContentRuleListCompiler.h"

#include "webkit/WebKitContentRuleList.h"

namespace sorvanite {
namespace {

// Owned by the pending save: handed to GIO as its user data and taken back, once, by the one
// callback GIO makes for it.
struct PendingCompilation {
    ContentRuleListCompiler::Completion completion;
};

void compilationFinished(GObject* source, GAsyncResult* result, gpointer userData)
{
    std::unique_ptr<PendingCompilation> pending(static_cast<PendingCompilation*>(userData));
    GError* rawError = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &rawError);
    GErrorPointer error(rawError);

    ContentRuleListCompilation compilation;
    if (filter)
        compilation.list = std::make_shared<WebKitContentRuleList>(filter);
    else if (error)
        compilation.error = ContentRuleListError(g_quark_to_string(error->domain), error->code, error->message);
    pending->completion(std::move(compilation));
}

} // namespace

WebKitContentRuleListCompiler::WebKitContentRuleListCompiler(const std::filesystem::path& storeFolder)
    : m_store(adoptGObject(webkit_user_content_filter_store_new(storeFolder.c_str())))
{
}

void WebKitContentRuleListCompiler::compile(const std::string& identifier, const std::string& encodedContentRuleList,
                                            Completion completion)
{
    GBytesPointer source(g_bytes_new(encodedContentRuleList.data(), encodedContentRuleList.size()));
    auto pending = std::make_unique<PendingCompilation>(std::move(completion));
    // The store's own task keeps the store alive until the callback has run.
    webkit_user_content_filter_store_save(m_store.get(), identifier.c_str(), source.get(), nullptr,
                                          compilationFinished, pending.release());
}

} // namespace sorvanite
