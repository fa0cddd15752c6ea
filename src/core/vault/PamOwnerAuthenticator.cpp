/*
 * Asks PAM to authenticate the account of the process's effective user. Each evaluate call starts
 * a thread that runs authenticate and then the completion. PAM calls back into converse while it
 * works, and converse passes each question to the prompt; a Conversation carries the prompt, the
 * reason and the cancel mark through PAM's untyped context pointer. The list of checks is shared
 * between callers under m_checksLock, and the destructor waits for the checks still running.
 */
#include "vault/PamOwnerAuthenticator.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>
#include <vector>

namespace sorvanite {
namespace {

struct Conversation {
    const PamOwnerAuthenticator::SecretPrompt* prompt;
    const std::string* reason;
    bool cancelled = false;
};

void freeResponses(pam_response* responses, int count)
{
    // Entries without an answer are null, so a partly filled array can be released: on a cancel at
    // the third of three prompts, entries 0 and 1 are wiped and freed and entry 2 is skipped.
    for (int i = 0; i < count; ++i) {
        if (responses[i].resp) {
            OPENSSL_cleanse(responses[i].resp, std::strlen(responses[i].resp));
            std::free(responses[i].resp);
        }
    }
    std::free(responses);
}

int converse(int count, const pam_message** messages, pam_response** out, void* context)
{
    auto& conversation = *static_cast<Conversation*>(context);
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    // PAM releases the array with free, so it must come from the malloc family; zeroing leaves a
    // null answer for messages that need none.
    auto* responses = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!responses)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        int style = messages[i]->msg_style;
        if (style != PAM_PROMPT_ECHO_OFF && style != PAM_PROMPT_ECHO_ON)
            continue; // informational and error texts need no answer
        PamOwnerAuthenticator::PromptRequest request{*conversation.reason, messages[i]->msg ? messages[i]->msg : "",
                                                     style == PAM_PROMPT_ECHO_ON};
        auto answer = (*conversation.prompt)(request);
        if (!answer) {
            // PAM only learns that the conversation failed; this mark lets authenticate tell a
            // cancel from an error.
            conversation.cancelled = true;
            freeResponses(responses, count);
            return PAM_CONV_ERR;
        }
        // PAM takes ownership of a malloc'd, NUL-terminated copy and clears it before freeing.
        auto* copy = static_cast<char*>(std::calloc(answer->size() + 1, 1));
        if (!copy) {
            freeResponses(responses, count);
            return PAM_BUF_ERR;
        }
        // An empty answer has no buffer to copy from; the zeroed byte is its whole text.
        if (!answer->empty())
            std::memcpy(copy, answer->data(), answer->size());
        responses[i].resp = copy;
    }
    *out = responses;
    return PAM_SUCCESS;
}

// Ends the PAM transaction on every return path. pam_end expects the result of the last PAM call,
// so callers keep each result in status.
struct PamSession {
    pam_handle_t* handle = nullptr;
    int status = PAM_SUCCESS;
    ~PamSession()
    {
        if (handle)
            pam_end(handle, status);
    }
};

} // namespace

PamOwnerAuthenticator::PamOwnerAuthenticator(SecretPrompt prompt, std::string serviceName)
    : m_prompt(std::move(prompt))
    , m_serviceName(std::move(serviceName))
{
}

PamOwnerAuthenticator::~PamOwnerAuthenticator()
{
    // The threads are joined after the lock is released, so one that needs the lock in its
    // completion cannot deadlock with this destructor. It must not run on a check's own thread, as
    // a thread cannot join itself.
    std::list<Check> running;
    {
        std::lock_guard lock(m_checksLock);
        running.swap(m_checks);
    }
    // Leaving this scope joins every check that is still running.
}

std::optional<std::string> PamOwnerAuthenticator::currentUserName()
{
    // sysconf gives -1 when the system states no limit, and 16384 bytes are used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    // A missing account entry is reported as 0 with a null result, so both are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return std::nullopt;
    // pw_name points into the local buffer, so the name is copied out before returning.
    return std::string(result->pw_name);
}

OwnerAuthenticator::Availability PamOwnerAuthenticator::canEvaluate()
{
    auto user = currentUserName();
    if (!user)
        return {false, std::nullopt};
    if (!m_prompt)
        return {false, std::string("No way to ask for the account password.")};
    // The reason may stay null here because pam_start only sets up the transaction and asks no
    // questions.
    Conversation conversation{&m_prompt, nullptr};
    pam_conv conv{converse, &conversation};
    PamSession session;
    session.status = pam_start(m_serviceName.c_str(), user->c_str(), &conv, &session.handle);
    if (session.status != PAM_SUCCESS)
        return {false, std::string(pam_strerror(session.handle, session.status))};
    return {true, std::nullopt};
}

void PamOwnerAuthenticator::evaluate(const std::string& reason, Completion completion)
{
    // Held until the new thread has been assigned to its node: a very short check could otherwise
    // be marked finished and removed by another call while the assignment is still under way.
    std::lock_guard lock(m_checksLock);
    // Joining a finished check's thread is quick, and it takes this lock no more, so it is joined
    // here, before the new thread is started, which may then reuse its stack.
    m_checks.remove_if([](const Check& check) { return check.finished.load(std::memory_order_acquire); });
    // The list node stays where it is until its thread has been joined.
    Check& check = m_checks.emplace_back();
    try {
        // The reason is copied and the completion moved in, because the caller's own may be gone
        // before the thread uses them.
        check.thread = std::jthread([this, &check, reason, completion = std::move(completion)] {
            completion(authenticate(reason));
            // The release pairs with the acquire in remove_if, so a check seen as finished has
            // already returned from its completion.
            check.finished.store(true, std::memory_order_release);
        });
    } catch (...) {
        m_checks.pop_back(); // no thread could be started
        throw;
    }
}

OwnerAuthenticator::Outcome PamOwnerAuthenticator::authenticate(const std::string& reason)
{
    auto user = currentUserName();
    if (!user)
        return {false, std::string("The current account could not be determined.")};
    Conversation conversation{&m_prompt, &reason};
    pam_conv conv{converse, &conversation};
    // Declared after the conversation so that it is destroyed first, while the pointers PAM was
    // given are still valid.
    PamSession session;
    session.status = pam_start(m_serviceName.c_str(), user->c_str(), &conv, &session.handle);
    if (session.status == PAM_SUCCESS)
        session.status = pam_authenticate(session.handle, 0);
    // Valid credentials are not enough: this step also refuses an account that may not be used,
    // such as an expired one.
    if (session.status == PAM_SUCCESS)
        session.status = pam_acct_mgmt(session.handle, 0);
    if (session.status == PAM_SUCCESS)
        return {true, std::nullopt};
    // Tested only after success, since PAM may still let the user in by another module after a
    // cancelled prompt.
    if (conversation.cancelled)
        return {false, std::nullopt};
    return {false, std::string(pam_strerror(session.handle, session.status))};
}

} // namespace sorvanite
