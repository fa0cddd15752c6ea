// Memory that WebKitGTK's own libraries keep until the process ends (fontconfig's pattern caches
// and a few JavaScriptCore allocations; a bare web view that loads one page reports the same).
// The same two modules as tests/shields-webkit/lsan-suppressions.txt, built into this suite so
// that its web view tests pass the leak check however the suite is started.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-6.0.so\n";
}
