// The fixture's part that differs by system: an assistant that is not registered (the real
// registry's keys of the assistant removed).
#include <windows.h>

#include "support/PagesFixture.h"

void PagesFixture::Unregister() {
    // In both views: the bench reads the 32-bit one, which a 64-bit program's plain calls miss.
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        HKEY assistant = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"QuillmarkAssistant", 0, KEY_ALL_ACCESS | view,
                          &assistant) == ERROR_SUCCESS) {
            RegDeleteTreeW(assistant, nullptr);
            RegCloseKey(assistant);
            RegDeleteKeyExW(HKEY_CLASSES_ROOT, L"QuillmarkAssistant", view, 0);
        }
    }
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
