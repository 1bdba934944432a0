// The fixture's parts that differ by system: a dead loopback port, an assistant that is not
// registered (the real registry's keys of the assistant removed).
#include <winsock2.h>
#include <windows.h>

#include "support/PagesFixture.h"

void PagesFixture::Unregister() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"QuillmarkAssistant");
    // The install record, in whichever view the bench reads it.
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        HKEY uninstall = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                          KEY_ALL_ACCESS | view, &uninstall) != ERROR_SUCCESS) {
            continue;
        }
        RegDeleteTreeW(uninstall, L"{5B2E7D41-9C06-4A3F-B8D2-6E14F0A9C357}_is1");
        RegCloseKey(uninstall);
    }
}

Text DeadAddress() {
    // A port that was free a moment ago: bound, read, closed.
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(s);
    WSACleanup();
    return Utf16("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
}
