#pragma once
// Windows test programs: GoogleTest's own thread started, and waited for,
// before any test runs (gtest_thread.cpp says why). After InitGoogleTest.
void StartGoogleTestThread();
