// ThreadSanitizer suppressions for this test program (ignored by every other build): libpulse
// is not instrumented, so the hand-over of memory through its lock-free free lists and
// atomics is invisible to the sanitizer and shows up as races inside libpulse. GLib and GIO
// (the D-Bus client and the fake services of the real-time tests) hand memory between their
// threads in the same unseen way.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulsecommon-*.so\n"
         "race:libpulse.so*\n"
         "race:libglib-2.0.so*\n"
         "race:libgio-2.0.so*\n";
}
#endif
