/*
 * Cleans a device's text byte by byte into one path component: "a/b" becomes "a_b".
 */
#include "Depend/device_file_name.h"

std::string DeviceFileName(std::string_view deviceText)
{
    std::string name(deviceText);
    for (char& c : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up would compare below 0x20 without this
        // cast.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) c = '_';
    }
    if (name.empty() || name == "." || name == "..") return {};
    return name;
}
