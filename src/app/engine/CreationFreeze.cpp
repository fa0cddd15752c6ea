#include "engine/CreationFreeze.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <mutex>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace sorvanite {
namespace {

#if defined(__x86_64__)
constexpr unsigned kNativeArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kNativeArchitecture = AUDIT_ARCH_AARCH64;
#endif

// The thread that froze the process: its own tries fail instead of holding it.
std::atomic<pid_t> freezingThread = 0;

// Sets the return value of the system call the filter stopped, for the thread to see on return.
bool failTrappedCall(void* context, int error)
{
    auto* machine = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    machine->uc_mcontext.gregs[REG_RAX] = -error;
    return true;
#elif defined(__aarch64__)
    machine->uc_mcontext.regs[0] = static_cast<unsigned long long>(-error);
    return true;
#else
    (void)machine;
    (void)error;
    return false;
#endif
}

void holdTrappedThread(int, siginfo_t*, void* context)
{
    if (::gettid() == freezingThread.load() && failTrappedCall(context, EPERM))
        return;
    // Every signal is blocked here (the action's mask): the thread waits for the process's end.
    for (;;)
        ::pause();
}

using Program = std::vector<sock_filter>;

sock_filter statement(unsigned short code, unsigned value)
{
    return BPF_STMT(code, value);
}

sock_filter jump(unsigned short code, unsigned value, unsigned char ifTrue, unsigned char ifFalse)
{
    return BPF_JUMP(code, value, ifTrue, ifFalse);
}

constexpr unsigned kAllow = SECCOMP_RET_ALLOW;
constexpr unsigned kHold = SECCOMP_RET_TRAP;
constexpr unsigned errorReturn(int error) { return SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA); }

constexpr unsigned argumentLow(int index)
{
    return static_cast<unsigned>(offsetof(seccomp_data, args) + static_cast<std::size_t>(index) * sizeof(__u64));
}

// `call` is answered with `action`.
void answer(Program& program, long call, unsigned action)
{
    program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    program.push_back(statement(BPF_RET | BPF_K, action));
}

// `call` is answered with `whenSet` when its argument `index` has one of `bits`, else with
// `whenClear`. Another call goes on to the next test with its number still loaded.
void answerByFlags(Program& program, long call, int index, unsigned bits, unsigned whenSet, unsigned whenClear)
{
    program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 4));
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, argumentLow(index)));
    program.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 1));
    program.push_back(statement(BPF_RET | BPF_K, whenSet));
    program.push_back(statement(BPF_RET | BPF_K, whenClear));
}

Program freezeProgram()
{
    Program program;
    // Another architecture's calls (a 32-bit program's) are not the browser's.
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, kNativeArchitecture, 1, 0));
    program.push_back(statement(BPF_RET | BPF_K, kAllow));
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    // Names on disk.
    for (long call : {SYS_openat2, SYS_mkdirat, SYS_mknodat, SYS_linkat, SYS_symlinkat, SYS_renameat2, SYS_bind,
                      SYS_execve, SYS_execveat})
        answer(program, call, kHold);
#ifdef SYS_open
    for (long call : {SYS_creat, SYS_mkdir, SYS_mknod, SYS_link, SYS_symlink, SYS_rename, SYS_renameat})
        answer(program, call, kHold);
#endif
    // New processes; a new thread of the process makes nothing by itself. clone3's arguments
    // cannot be read here: it is refused as unknown, and the C library falls back to clone.
    answer(program, SYS_clone3, errorReturn(ENOSYS));
#ifdef SYS_fork
    answer(program, SYS_fork, errorReturn(EAGAIN));
    answer(program, SYS_vfork, errorReturn(EAGAIN));
#endif
    answerByFlags(program, SYS_clone, 0, CLONE_THREAD, kAllow, errorReturn(EAGAIN));
    answerByFlags(program, SYS_openat, 2, O_CREAT, kHold, kAllow);
#ifdef SYS_open
    answerByFlags(program, SYS_open, 1, O_CREAT, kHold, kAllow);
#endif
    program.push_back(statement(BPF_RET | BPF_K, kAllow));
    return program;
}

bool installFreeze()
{
#if !defined(__x86_64__) && !defined(__aarch64__)
    return false;
#else
    struct sigaction action {};
    action.sa_sigaction = &holdTrappedThread;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
    if (::sigaction(SIGSYS, &action, nullptr) != 0)
        return false;
    freezingThread = ::gettid();
    Program program = freezeProgram();
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) == 0;
#endif
}

} // namespace

bool CreationFreeze::freeze()
{
    static std::once_flag once;
    static bool held = false;
    std::call_once(once, [] { held = installFreeze(); });
    return held;
}

} // namespace sorvanite
