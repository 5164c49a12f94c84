// Linked into every fuzz target. fontconfig keeps its cache behind offsets
// that the leak checker cannot follow, so what the font lookup of a text
// allocates looks lost.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
