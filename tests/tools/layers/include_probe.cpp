// Compiled with one library's include folders by the layer tests: names the
// header it includes through PROBE_HEADER.
#include PROBE_HEADER
