// Starts GoogleTest's own thread before any test runs, and waits until it has
// started. On Windows GoogleTest starts a thread the first time a test runs
// (it clears per-thread state when the main thread ends), and a program that
// ends while that thread is still starting dies under 32-bit wine: wine faults
// handling the end of the half-made thread (SIGSEGV after "[  PASSED  ]", now
// and then under load). Windows tells the exe's TLS callback
// (DLL_THREAD_ATTACH) once the thread has started.

#include "gtest_thread.h"

#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> thread_attached{false};
std::atomic<HANDLE> thread_started{nullptr};

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH) return;
    thread_attached = true;
    if (HANDLE event = thread_started) SetEvent(event);
}

}  // namespace

// Between the runtime's own .CRT$XLA and .CRT$XLZ: the TLS directory's list.
extern "C" __attribute__((section(".CRT$XLT"), used)) const PIMAGE_TLS_CALLBACK tavo_thread_event = OnThreadEvent;

void StartGoogleTestThread() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_started = event;
    {
        // Asking for this thread's reporter makes GoogleTest start its thread.
        testing::TestPartResultArray unused;
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &unused);
    }
    if (!thread_attached && WaitForSingleObject(event, 60000) != WAIT_OBJECT_0)
        std::fprintf(stderr, "GoogleTest's thread did not start within a minute\n");
    // The event stays open: a later thread's callback may still set it.
}
