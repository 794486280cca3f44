#include "process/crash_report.h"

#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

// The sanitizers' own reports say more: under them theirs stay in place.
#if !defined(__SANITIZE_ADDRESS__)
namespace {

constexpr int MAX_FRAMES = 64;
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void writeText(const char* text) {
    const ssize_t written = write(STDERR_FILENO, text, strlen(text));
    (void)written;  // nothing more can be done about stderr from here
}

// Only async-signal-safe calls: write, backtrace_symbols_fd (backtrace itself is made safe by
// being called once at installation, which loads the unwinder).
void reportAndEnd(int signal_number) {
    writeText("\nFatal signal ");
    char number[12];
    int length = 0;
    for (int value = signal_number; value > 0 && length < 11; value /= 10) {
        number[length++] = static_cast<char>('0' + value % 10);
    }
    for (int i = length - 1; i >= 0; --i) {
        const char digit[2] = {number[i], '\0'};
        writeText(digit);
    }
    writeText("; call stack:\n");
    void* frames[MAX_FRAMES];
    const int count = backtrace(frames, MAX_FRAMES);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    // The handler was installed with SA_RESETHAND: raising again ends the program as before,
    // with its core file and status.
    raise(signal_number);
}

}  // namespace
#endif

void installCrashReport() {
#if !defined(__SANITIZE_ADDRESS__)
    void* warm_up[1];
    backtrace(warm_up, 1);
    struct sigaction action {};
    action.sa_handler = reportAndEnd;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : FATAL_SIGNALS) {
        sigaction(signal_number, &action, nullptr);
    }
#endif
}
