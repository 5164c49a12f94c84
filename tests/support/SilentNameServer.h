#pragma once

// The one try the silent name server's resolver makes for a lookup
// (programs/SilentNameServer.cpp), waited out before the lookup fails:
// glibc's longest time-out. Far longer than any program here takes to end,
// sanitized on a loaded machine too, so a program that ends sooner after the
// first query did not wait for its lookup.
constexpr long long kSilentLookupTryMs = 30000;
