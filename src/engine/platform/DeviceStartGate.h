#pragma once

#include <mutex>
#include <shared_mutex>

namespace cocos2d {

// The libraries that start and stop a device (the sound drivers SDL probes,
// the sound server's client, the speech engine's audio layer) open and close
// descriptors of their own as they go, and a faulty one may close a number
// twice: the second close then hits whatever another thread opened under that
// number meanwhile. So device starts and stops run alone, holding the gate
// exclusively, and the descriptors the program keeps (sockets, wake-up pairs
// and event fds) are made holding it shared: never while a device starts.
namespace devicestart {

// Held while a device library starts or stops; one at a time.
std::unique_lock<std::shared_mutex> holdForDevice();

// Held while a descriptor the program keeps is made; waits for a device
// start under way. Never held across a device start (it would wait on itself).
std::shared_lock<std::shared_mutex> holdForDescriptor();

} // namespace devicestart
} // namespace cocos2d
