/* QxAsg.exe: COM port assignment tool of the RAVILINK serial emulation driver.
 *
 *   QxAsg.exe [-q] -i            register the driver service for drivers\QxSer.sys
 *   QxAsg.exe [-q] -u            remove the driver service registration
 *   QxAsg.exe [-q] -d1           release the COM ports this tool reserved
 *   QxAsg.exe [-q] -PX:COM<n>    give COM<n> (1..32) to the PX device family
 *   QxAsg.exe [-q] -VK:COM<n>    give COM<n> (1..32) to the VK device family
 *   QxAsg.exe [-w]               show and change the assigned ports in a window
 *   QxAsg.exe -f                 let the next window come to the front
 *
 * -q keeps failures silent; without it a failure is also shown in a message
 * box. The exit code tells the outcome (see ToolResult); the window's is that
 * of its last Apply, 0 when nothing was applied.
 */
#include "payload.h"
#include "qxasg_ids.h"

typedef enum ToolResult {
    ToolOk = 0,
    ToolBadArguments = 1,
    /* 2 is never used: the setup program reads it as "tool not started". */
    ToolPortOutOfRange = 3,
    ToolPortReserved = 4,
    ToolDriverFileMissing = 5,
    ToolNotRegistered = 6,
    ToolRegistryFailed = 7,
    ToolWindowFailed = 8,
    ToolSamePort = 9,
    ToolForegroundKept = 10
} ToolResult;

typedef enum ToolAction {
    ActionNone,
    ActionRegister,
    ActionUnregister,
    ActionReleasePorts,
    ActionAssignPx,
    ActionAssignVk,
    ActionWindow,
    ActionPassForeground
} ToolAction;

#define SERVICE_KEY L"SYSTEM\\CurrentControlSet\\Services\\QxSer"
#define PARAMETERS_KEY SERVICE_KEY L"\\Parameters"
#define ARBITER_KEY L"SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter"
#define COMDB_VALUE L"ComDB"
#define DRIVER_FILE L"QxSer.sys"
#define MAX_PORT 32
/* Windows sizes a fresh ComDB for 256 ports. */
#define COMDB_MIN_BYTES 32
#define COMDB_MAX_BYTES 1024

static const WCHAR *const FamilyValue[2] = {L"PXPort", L"VKPort"};

/* ---- ComDB ---------------------------------------------------------------- */

typedef struct ComDb {
    BYTE bits[COMDB_MAX_BYTES];
    DWORD length;
} ComDb;

/* Reads ComDB; an absent key or value reads as all ports free. */
static LONG ReadComDb(ComDb *db)
{
    HKEY key;
    DWORD type = REG_BINARY;
    LONG rc;
    ZeroMemory(db, sizeof(*db));
    rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, ARBITER_KEY, 0, KEY_READ, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        rc = ERROR_SUCCESS;
    else if (rc == ERROR_SUCCESS) {
        db->length = sizeof(db->bits);
        rc = RegQueryValueExW(key, COMDB_VALUE, NULL, &type, db->bits, &db->length);
        if (rc == ERROR_FILE_NOT_FOUND) {
            db->length = 0;
            rc = ERROR_SUCCESS;
        } else if (rc == ERROR_SUCCESS && type != REG_BINARY) {
            /* A damaged value of another type holds no reservations: its text
             * read as bits would reserve ports nobody asked for. */
            ZeroMemory(db->bits, sizeof(db->bits));
            db->length = 0;
        }
        RegCloseKey(key);
    }
    if (db->length < COMDB_MIN_BYTES)
        db->length = COMDB_MIN_BYTES;
    return rc;
}

static LONG WriteComDb(const ComDb *db)
{
    HKEY key;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, ARBITER_KEY, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExW(key, COMDB_VALUE, 0, REG_BINARY, db->bits, db->length);
    RegCloseKey(key);
    return rc;
}

static BOOL IsPortReserved(const ComDb *db, DWORD port)
{
    return (db->bits[(port - 1) / 8] >> ((port - 1) % 8)) & 1;
}

static void SetPortReserved(ComDb *db, DWORD port, BOOL reserved)
{
    BYTE mask = (BYTE)(1u << ((port - 1) % 8));
    if (reserved)
        db->bits[(port - 1) / 8] |= mask;
    else
        db->bits[(port - 1) / 8] &= (BYTE)~mask;
}

/* ---- Service registration --------------------------------------------------- */

static BOOL IsServiceRegistered(void)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SERVICE_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    RegCloseKey(key);
    return TRUE;
}

/* The port a family holds, 0 when none (or when the record is not a port). */
static DWORD ReadFamilyPort(int family)
{
    HKEY key;
    DWORD port = 0, size = sizeof(port), type = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PARAMETERS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    if (RegQueryValueExW(key, FamilyValue[family], NULL, &type, (BYTE *)&port, &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(port) || port < 1 || port > MAX_PORT)
        port = 0;
    RegCloseKey(key);
    return port;
}

static ToolResult RegisterService(void)
{
    WCHAR driver[PAYLOAD_PATH_CHARS] = L"";
    WCHAR image[PAYLOAD_PATH_CHARS] = L"\\??\\";

    if (!PayloadDriverFilePath(DRIVER_FILE, driver, PAYLOAD_PATH_CHARS) || !PayloadFileExists(driver))
        return ToolDriverFileMissing;
    if (!PayloadAppend(image, PAYLOAD_PATH_CHARS, driver))
        return ToolDriverFileMissing;

    /* Existing port records under Parameters are kept: a repair must not
     * lose the user's assignment. */
    if (PayloadWriteDriverService(SERVICE_KEY, image, L"NORVA RAVILINK Serial Emulation Driver") != ERROR_SUCCESS)
        return ToolRegistryFailed;
    return ToolOk;
}

static ToolResult UnregisterService(void)
{
    return PayloadDeleteKeyTree(HKEY_LOCAL_MACHINE, SERVICE_KEY) == ERROR_SUCCESS ? ToolOk : ToolRegistryFailed;
}

/* ---- Port runs -------------------------------------------------------------- */

static ToolResult ReleasePorts(void)
{
    HKEY key;
    ComDb db;
    DWORD ports[2];
    int family;
    BOOL changed = FALSE;
    LONG rc;

    rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, PARAMETERS_KEY, 0, KEY_READ | KEY_WRITE, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ToolOk; /* nothing recorded, nothing to release */
    if (rc != ERROR_SUCCESS)
        return ToolRegistryFailed;
    for (family = 0; family < 2; ++family)
        ports[family] = ReadFamilyPort(family);
    if (ReadComDb(&db) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return ToolRegistryFailed;
    }
    for (family = 0; family < 2; ++family) {
        if (ports[family] != 0 && IsPortReserved(&db, ports[family])) {
            SetPortReserved(&db, ports[family], FALSE);
            changed = TRUE;
        }
    }
    rc = changed ? WriteComDb(&db) : ERROR_SUCCESS;
    for (family = 0; family < 2 && rc == ERROR_SUCCESS; ++family) {
        LONG del = RegDeleteValueW(key, FamilyValue[family]);
        if (del != ERROR_SUCCESS && del != ERROR_FILE_NOT_FOUND)
            rc = del;
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? ToolOk : ToolRegistryFailed;
}

/* Digits only; out-of-range numbers are reported apart from malformed ones. */
static ToolResult ParsePort(const WCHAR *text, DWORD *port)
{
    DWORD value = 0;
    int digits = 0;
    if (*text == L'\0')
        return ToolBadArguments;
    for (; *text; ++text, ++digits) {
        if (*text < L'0' || *text > L'9')
            return ToolBadArguments;
        if (digits < 9)
            value = value * 10 + (DWORD)(*text - L'0');
        else
            value = MAX_PORT + 1;
    }
    if (value < 1 || value > MAX_PORT)
        return ToolPortOutOfRange;
    *port = value;
    return ToolOk;
}

static ToolResult AssignPort(int family, DWORD port)
{
    ComDb db;
    DWORD current, other;
    HKEY key;
    LONG rc;

    if (!IsServiceRegistered())
        return ToolNotRegistered;
    current = ReadFamilyPort(family);
    other = ReadFamilyPort(1 - family);
    if (ReadComDb(&db) != ERROR_SUCCESS)
        return ToolRegistryFailed;

    if (port == current && IsPortReserved(&db, port))
        return ToolOk;
    if (port == other || IsPortReserved(&db, port))
        return ToolPortReserved;

    /* All checks are done before the first write, so a refused run changes nothing. */
    if (current != 0)
        SetPortReserved(&db, current, FALSE);
    SetPortReserved(&db, port, TRUE);
    rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, PARAMETERS_KEY, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL);
    if (rc != ERROR_SUCCESS)
        return ToolRegistryFailed;
    rc = WriteComDb(&db);
    if (rc == ERROR_SUCCESS)
        rc = PayloadSetDword(key, FamilyValue[family], port);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? ToolOk : ToolRegistryFailed;
}

/* ---- Texts ------------------------------------------------------------------ */

/* The user's language picks the texts, as setup.exe does; LoadStringW would
 * follow the thread locale instead. */
static WORD TextLanguage(void)
{
    return GetUserDefaultLangID() == 0x0411 ? 0x0411 : 0x0409;
}

/* Copies string `id` of the tool's own tables into text; "" when missing. */
static void LoadText(UINT id, WCHAR *text, int chars)
{
    HMODULE module = GetModuleHandleW(NULL);
    HRSRC found = FindResourceExW(module, (LPCWSTR)RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), TextLanguage());
    const WCHAR *entry = NULL;
    UINT i, length = 0;
    HGLOBAL loaded;
    text[0] = L'\0';
    if (!found || !(loaded = LoadResource(module, found)) || !(entry = (const WCHAR *)LockResource(loaded)))
        return;
    /* A block holds 16 counted strings. */
    for (i = 0; i < 16; ++i) {
        length = *entry++;
        if (i == id % 16)
            break;
        entry += length;
    }
    if ((int)length >= chars)
        length = (UINT)chars - 1;
    CopyMemory(text, entry, length * sizeof(WCHAR));
    text[length] = L'\0';
}

/* ---- Window ----------------------------------------------------------------- */

#define TEXT_CHARS 256

typedef struct PortWindow {
    ToolResult lastResult; /* of the last Apply; the exit code when the window closes */
} PortWindow;

static void SetStatus(HWND dialog, UINT id)
{
    WCHAR text[TEXT_CHARS];
    LoadText(id, text, TEXT_CHARS);
    SetDlgItemTextW(dialog, IDC_STATUS, text);
}

/* Fills a family's list: COM1 to COM32, each port that something else holds
 * marked, and the family's own port selected. */
static void FillPortList(HWND dialog, int family, const ComDb *db)
{
    HWND list = GetDlgItem(dialog, family == 0 ? IDC_PX : IDC_VK);
    DWORD own = ReadFamilyPort(family), other = ReadFamilyPort(1 - family), port;
    WCHAR name[16], format[TEXT_CHARS], item[TEXT_CHARS];
    LRESULT index;

    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    if (own == 0) {
        LoadText(IDS_NOT_ASSIGNED, item, TEXT_CHARS);
        index = SendMessageW(list, CB_ADDSTRING, 0, (LPARAM)item);
        SendMessageW(list, CB_SETITEMDATA, (WPARAM)index, 0);
        SendMessageW(list, CB_SETCURSEL, (WPARAM)index, 0);
    }
    for (port = 1; port <= MAX_PORT; ++port) {
        wsprintfW(name, L"COM%u", (unsigned)port);
        if (port == other)
            LoadText(family == 0 ? IDS_HELD_BY_VK : IDS_HELD_BY_PX, format, TEXT_CHARS);
        else if (port != own && IsPortReserved(db, port))
            LoadText(IDS_IN_USE, format, TEXT_CHARS);
        else
            lstrcpyW(format, L"%s");
        wsprintfW(item, format, name);
        index = SendMessageW(list, CB_ADDSTRING, 0, (LPARAM)item);
        SendMessageW(list, CB_SETITEMDATA, (WPARAM)index, (LPARAM)port);
        if (port == own)
            SendMessageW(list, CB_SETCURSEL, (WPARAM)index, 0);
    }
}

static BOOL FillWindow(HWND dialog)
{
    ComDb db;
    BOOL registered = IsServiceRegistered();
    int family;
    ReadComDb(&db);
    for (family = 0; family < 2; ++family) {
        FillPortList(dialog, family, &db);
        EnableWindow(GetDlgItem(dialog, family == 0 ? IDC_PX : IDC_VK), registered);
    }
    EnableWindow(GetDlgItem(dialog, IDC_APPLY), registered);
    return registered;
}

static DWORD ChosenPort(HWND dialog, int family)
{
    HWND list = GetDlgItem(dialog, family == 0 ? IDC_PX : IDC_VK);
    LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? 0 : (DWORD)SendMessageW(list, CB_GETITEMDATA, (WPARAM)index, 0);
}

/* Applies the two choices through the same assignment as "-q -PX:COM<n>" and
 * "-q -VK:COM<n>"; a family whose choice did not change is left alone. */
static ToolResult ApplyChoices(DWORD px, DWORD vk, BOOL *changed)
{
    DWORD want[2], first;
    ToolResult result = ToolOk;
    int step;
    want[0] = px;
    want[1] = vk;
    *changed = FALSE;
    if (px != 0 && px == vk)
        return ToolSamePort;
    /* Moving PX onto VK's old port works only after VK has moved away. */
    first = (px != 0 && px == ReadFamilyPort(1)) ? 1 : 0;
    for (step = 0; step < 2 && result == ToolOk; ++step) {
        int family = step == 0 ? (int)first : 1 - (int)first;
        if (want[family] == 0 || want[family] == ReadFamilyPort(family))
            continue;
        result = AssignPort(family, want[family]);
        *changed = *changed || result == ToolOk;
    }
    return result;
}

/* Sent to itself once the window is on screen. */
#define WM_APP_SHOWN (WM_APP + 1)

/* Applies what the lists show; TRUE when it was taken. */
static BOOL Apply(HWND dialog, PortWindow *state)
{
    BOOL changed;
    state->lastResult = ApplyChoices(ChosenPort(dialog, 0), ChosenPort(dialog, 1), &changed);
    if (state->lastResult == ToolOk) {
        FillWindow(dialog);
        SetStatus(dialog, changed ? IDS_APPLIED : IDS_NO_CHANGE);
        return TRUE;
    }
    /* The lists keep the person's choice, so it can be corrected. */
    SetStatus(dialog, IDS_RESULT_BASE + state->lastResult);
    return FALSE;
}

/* A list shows another port than the family holds. "(no COM port)" stands
 * only where the family holds none, so it never counts as a change. */
static BOOL HasUnappliedChoice(HWND dialog)
{
    int family;
    for (family = 0; family < 2; ++family) {
        DWORD chosen = ChosenPort(dialog, family);
        if (chosen != 0 && chosen != ReadFamilyPort(family))
            return TRUE;
    }
    return FALSE;
}

/* Closing must not throw away a choice nobody applied: Yes applies (and stays
 * open if that is refused), No discards, Cancel keeps the window. */
static void Close(HWND dialog, PortWindow *state)
{
    if (HasUnappliedChoice(dialog)) {
        WCHAR text[TEXT_CHARS], caption[TEXT_CHARS];
        int answer;
        LoadText(IDS_ASK_APPLY, text, TEXT_CHARS);
        LoadText(IDS_CAPTION, caption, TEXT_CHARS);
        answer = MessageBoxW(dialog, text, caption, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL || (answer == IDYES && !Apply(dialog, state)))
            return;
    }
    EndDialog(dialog, IDOK);
}

static INT_PTR CALLBACK PortDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    PortWindow *state = (PortWindow *)GetWindowLongPtrW(dialog, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG: {
        BOOL registered;
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        registered = FillWindow(dialog);
        SetStatus(dialog, registered ? IDS_CHOOSE : IDS_RESULT_BASE + ToolNotRegistered);
        SendMessageW(dialog, WM_SETICON, ICON_BIG, (LPARAM)LoadIconW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(1)));
        SetFocus(GetDlgItem(dialog, registered ? IDC_PX : IDOK));
        PostMessageW(dialog, WM_APP_SHOWN, 0, 0);
        return FALSE; /* the focus is set */
    }
    case WM_APP_SHOWN:
        /* Started after the installer's wizard, the tool would open behind
         * whatever is active, and the keys a person types would go elsewhere. */
        SetForegroundWindow(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_APPLY && HIWORD(wParam) == BN_CLICKED) {
            Apply(dialog, state);
            return TRUE;
        }
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            Close(dialog, state);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

static ToolResult ShowPortWindow(void)
{
    HMODULE module = GetModuleHandleW(NULL);
    PortWindow state = {ToolOk};
    HRSRC found = FindResourceExW(module, (LPCWSTR)RT_DIALOG, MAKEINTRESOURCEW(IDD_PORTS), TextLanguage());
    HGLOBAL loaded = found ? LoadResource(module, found) : NULL;
    const DLGTEMPLATE *layout = loaded ? (const DLGTEMPLATE *)LockResource(loaded) : NULL;
    INT_PTR rc;
    if (!layout)
        return ToolWindowFailed;
    rc = DialogBoxIndirectParamW(module, layout, NULL, PortDialogProc, (LPARAM)&state);
    return rc == IDOK ? state.lastResult : ToolWindowFailed;
}

/* ---- Command line ----------------------------------------------------------- */

static BOOL HasPrefix(const WCHAR *text, const WCHAR *prefix, const WCHAR **rest)
{
    int n = lstrlenW(prefix);
    if (lstrlenW(text) < n || CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, text, n, prefix, n) != CSTR_EQUAL)
        return FALSE;
    *rest = text + n;
    return TRUE;
}

int wmain(int argc, wchar_t **argv)
{
    ToolAction action = ActionNone;
    BOOL quiet = FALSE;
    DWORD port = 0;
    ToolResult result = ToolOk;
    int i;

    argv = PayloadArguments(&argc);
    for (i = 1; i < argc && result == ToolOk; ++i) {
        const WCHAR *arg = argv[i], *rest;
        ToolAction next = ActionNone;
        if (lstrcmpiW(arg, L"-q") == 0) {
            quiet = TRUE;
            continue;
        }
        if (lstrcmpiW(arg, L"-i") == 0)
            next = ActionRegister;
        else if (lstrcmpiW(arg, L"-u") == 0)
            next = ActionUnregister;
        else if (lstrcmpiW(arg, L"-d1") == 0)
            next = ActionReleasePorts;
        else if (lstrcmpiW(arg, L"-w") == 0)
            next = ActionWindow;
        else if (lstrcmpiW(arg, L"-f") == 0)
            next = ActionPassForeground;
        else if (HasPrefix(arg, L"-PX:COM", &rest) || HasPrefix(arg, L"-VK:COM", &rest)) {
            next = (arg[1] == L'P' || arg[1] == L'p') ? ActionAssignPx : ActionAssignVk;
            result = ParsePort(rest, &port);
        }
        if (next == ActionNone || action != ActionNone)
            result = result == ToolOk ? ToolBadArguments : result;
        else
            action = next;
    }
    if (result == ToolOk && action == ActionNone)
        result = quiet ? ToolBadArguments : ToolOk;
    if (result == ToolOk && action == ActionNone)
        action = ActionWindow; /* the Start-menu shortcut starts the tool without arguments */

    if (result == ToolOk) {
        switch (action) {
        case ActionRegister: result = RegisterService(); break;
        case ActionUnregister: result = UnregisterService(); break;
        case ActionReleasePorts: result = ReleasePorts(); break;
        case ActionAssignPx: result = AssignPort(0, port); break;
        case ActionAssignVk: result = AssignPort(1, port); break;
        case ActionWindow: result = ShowPortWindow(); break;
        case ActionPassForeground:
            /* The wizard's Finish starts this while the wizard holds the
             * foreground; the person's clicks there took setup.exe's right
             * away, and the tool window setup.exe opens next needs one. The
             * right lapses at the person's next input elsewhere. */
            result = AllowSetForegroundWindow(ASFW_ANY) ? ToolOk : ToolForegroundKept;
            quiet = TRUE;
            break;
        case ActionNone: break;
        }
    }
    /* The window shows its own failures. */
    if (result != ToolOk && !quiet && action != ActionWindow) {
        WCHAR text[TEXT_CHARS], caption[TEXT_CHARS];
        LoadText(IDS_RESULT_BASE + result, text, TEXT_CHARS);
        LoadText(IDS_CAPTION, caption, TEXT_CHARS);
        MessageBoxW(NULL, text, caption, MB_OK | MB_ICONERROR);
    }
    return (int)result;
}
