#include "shell/DeviceIdentity.h"

DeviceIdentity* DeviceIdentity::getInstance()
{
    static DeviceIdentity* identity = new DeviceIdentity(); // lives as long as the process
    return identity;
}
