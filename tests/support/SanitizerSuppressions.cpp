// What the sanitizers are not to blame on us in tests over the real audio library, which
// loads libraries built without instrumentation. Linked into each such test executable.
//
// Enumerating ALSA's devices probes the plugins of alsa.conf.d (PulseAudio, JACK, a52 ...):
// - the PulseAudio plugin's threads synchronise in ways ThreadSanitizer cannot see;
// - the libraries those plugins pull in allocate in their constructors and are unloaded
//   again when the device closes, so LeakSanitizer finds the memory orphaned. Such leaks
//   are known by the loader's constructor call on their stack, which only the slow
//   unwinder records through libraries built without frame pointers, and which is named
//   only with the loader's symbols (libc6-dbg). Our own code is linked statically, so its
//   constructors do not run from there;
// - PipeWire's plugin, probed as "pipewire" where no PipeWire server runs, keeps what it
//   allocated for the failed open, and is unloaded before the report: of that stack only
//   the library's probing at start has a name.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libpulse\n";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\n"
           "leak:PaAlsa_Initialize\n";
}

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
