// A minimal hidapi program for the preload test: prints the pad's path (or
// "none"), opens it, says HostHello and holds the device until stdin closes.

#include <hidapi/hidapi.h>

#include <cstdio>
#include <cstring>

int main()
{
    hid_device_info* devices = hid_enumerate(0x0416, 0x5031);
    if (!devices) {
        std::printf("none\n");
        return 0;
    }
    std::printf("%s\n", devices->path);
    std::fflush(stdout);
    hid_device* device = hid_open_path(devices->path);
    hid_free_enumeration(devices);
    if (!device)
        return 1;
    hid_set_nonblocking(device, 1);
    unsigned char report[513];
    std::memset(report, 0x30, sizeof report);
    const unsigned char hello[] = {0x00, 0xA4, 0xA3, 0x00, 0x12, 0xAA, 0xAB, 0xB0, 0xB5};
    std::memcpy(report, hello, sizeof hello);
    const int written = hid_write(device, report, sizeof report);
    while (std::getchar() != EOF) {
    }
    hid_close(device);
    hid_exit();
    return written == int(sizeof report) ? 0 : 1;
}
