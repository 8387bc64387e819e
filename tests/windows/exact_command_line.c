/* exact_command_line FILE: starts the program that the command line in FILE
 * (UTF-8) names, with that very command line (CreateProcessW), as Explorer or
 * a script's own CreateProcess would: no quoting layer of wine's or cmd's in
 * between. Waits for it and ends with its exit status; 255 when it did not
 * start. */

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: exact_command_line FILE\n");
        return 255;
    }
    FILE *file = fopen(argv[1], "rb");
    if (!file) {
        fprintf(stderr, "exact_command_line: cannot open %s\n", argv[1]);
        return 255;
    }
    static char text[1 << 20];
    const size_t size = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    static wchar_t line[1 << 20];
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, (int)size, line,
                                           (int)(sizeof line / sizeof line[0]) - 1);
    if (length <= 0) {
        fprintf(stderr, "exact_command_line: %s is not UTF-8\n", argv[1]);
        return 255;
    }
    line[length] = L'\0';
    /* Its messages go where this program's would. */
    STARTUPINFOW startup = {sizeof startup};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE *handle = &startup.hStdInput; handle <= &startup.hStdError; ++handle)
        SetHandleInformation(*handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "exact_command_line: CreateProcessW failed (%lu)\n", GetLastError());
        return 255;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 255;
    GetExitCodeProcess(process.hProcess, &status);
    return (int)status;
}
