// The DLL entry routine of dorvex2.qlb64: process attach switches off thread
// notifications with the module's own handle, and every reason returns 1.
//
// The test loads the module, points its import of KERNEL32
// DisableThreadLibraryCalls at a counter (a patch of the import address
// table) and calls the PE entry point itself for each reason.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int disable_calls = 0;
HMODULE disable_handle = nullptr;

BOOL WINAPI counting_disable_thread_library_calls(HMODULE module) {
    ++disable_calls;
    disable_handle = module;
    return TRUE;
}

std::string module_path() {
    const char *env = std::getenv("DORVEX2_MODULE");
    return env && *env ? env : DORVEX2_MODULE_DEFAULT;
}

template <typename T> T *at_rva(HMODULE module, DWORD rva) {
    return reinterpret_cast<T *>(reinterpret_cast<BYTE *>(module) + rva);
}

const IMAGE_NT_HEADERS64 *nt_headers(HMODULE module) {
    const auto *dos = at_rva<IMAGE_DOS_HEADER>(module, 0);
    return at_rva<IMAGE_NT_HEADERS64>(module, static_cast<DWORD>(dos->e_lfanew));
}

// The import address table slot through which the module calls dll!function,
// or null if it imports no such function by name.
ULONGLONG *import_slot(HMODULE module, const char *dll, const char *function) {
    const IMAGE_DATA_DIRECTORY &dir = nt_headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return nullptr;
    for (auto *imp = at_rva<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); imp->Name != 0; ++imp) {
        if (_stricmp(at_rva<char>(module, imp->Name), dll) != 0) continue;
        auto *names = at_rva<IMAGE_THUNK_DATA64>(module, imp->OriginalFirstThunk);
        auto *slots = at_rva<IMAGE_THUNK_DATA64>(module, imp->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
            const auto *by_name = at_rva<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
            if (std::strcmp(reinterpret_cast<const char *>(by_name->Name), function) == 0) return &slots->u1.Function;
        }
    }
    return nullptr;
}

// Writes value into an import slot, whatever the protection of its page.
void write_slot(ULONGLONG *slot, ULONGLONG value) {
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old));
    *slot = value;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof *slot, old, &ignored);
}

using entry_routine = BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID);

TEST(DllEntry, ProcessAttachAloneSwitchesOffThreadCallsAndEveryReasonReturnsOne) {
    const std::string path = module_path();
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr) << "cannot load " << path << " (error " << GetLastError() << ")";

    ULONGLONG *slot = import_slot(module, "KERNEL32.dll", "DisableThreadLibraryCalls");
    ASSERT_NE(slot, nullptr) << path << " does not import KERNEL32.dll!DisableThreadLibraryCalls";
    const ULONGLONG original = *slot;
    write_slot(slot, reinterpret_cast<ULONGLONG>(&counting_disable_thread_library_calls));

    const DWORD entry_rva = nt_headers(module)->OptionalHeader.AddressOfEntryPoint;
    ASSERT_NE(entry_rva, 0u) << path << " has no entry point";
    const auto entry = reinterpret_cast<entry_routine>(at_rva<void>(module, entry_rva));

    // Reason, and the count of DisableThreadLibraryCalls calls after it.
    const struct {
        DWORD reason;
        const char *name;
        int calls_after;
    } steps[] = {
        {DLL_PROCESS_ATTACH, "DLL_PROCESS_ATTACH", 1},
        {DLL_PROCESS_DETACH, "DLL_PROCESS_DETACH", 1},
        {DLL_THREAD_ATTACH, "DLL_THREAD_ATTACH", 1},
        {DLL_THREAD_DETACH, "DLL_THREAD_DETACH", 1},
        {4, "reason 4", 1},
        {0xFFFF, "reason 0xFFFF", 1},
    };
    for (const auto &step : steps) {
        EXPECT_EQ(entry(module, step.reason, nullptr), 1) << step.name;
        EXPECT_EQ(disable_calls, step.calls_after) << "DisableThreadLibraryCalls calls after " << step.name;
    }
    EXPECT_EQ(disable_handle, module) << "DisableThreadLibraryCalls got another handle than the module's";

    write_slot(slot, original);
    EXPECT_TRUE(FreeLibrary(module));
}

} // namespace
