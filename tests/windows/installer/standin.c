/* Stands in for pixtrim.exe and pixtrim-batch.exe in the setup program's
   test while the Windows build makes neither: it writes a marker line and
   its arguments, one a line in UTF-8, to %TEMP%\pixtrim-standin.txt, so the
   test sees what a shortcut handed to the program. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

int main(void) {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wchar_t path[MAX_PATH + 32];
    DWORD n = GetTempPathW(MAX_PATH, path);
    if (!argv || n == 0 || n >= MAX_PATH) return 1;
    wcscat(path, L"pixtrim-standin.txt");
    FILE *out = _wfopen(path, L"wb");
    if (!out) return 1;
    fputs("pixtrim stand-in\n", out);
    for (int i = 1; i < argc; ++i) {
        char line[4 * MAX_PATH];
        int len = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, line, sizeof line, NULL, NULL);
        if (len > 0) fprintf(out, "%s\n", line);
    }
    fclose(out);
    LocalFree(argv);
    return 0;
}
