#pragma once

#include <string>

// What the menu builder needs to know of the device: the language it
// translates the menu titles into, always "zh-CN".
class DeviceIdentity
{
public:
    static DeviceIdentity* getInstance();

    std::string getLanguage() const { return _language; }

private:
    DeviceIdentity() = default;

    std::string _language = "zh-CN";
};
