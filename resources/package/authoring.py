"""Authoring of the RAVILINK driver package.

Every table of the installer database is written down here, as rows in the
column order of the table layouts in build_package.py. The generator turns
them into IDT files; nothing else about the package's content lives anywhere
else. `tables()` takes the few things that differ between builds: the
template's platform, the product's version and code (test variants), and the
measured payload (sizes and versions of the files).
"""
import uuid

import wizard

UPGRADE_CODE = "{0EC6D213-5E98-4F1B-8A14-53DD4614BF1E}"
PRODUCT_CODE = "{3B7E52C1-94AF-4D08-B6E2-7C15A9D04F36}"
PRODUCT_VERSION = "2.0.8"
PRODUCT_NAME = "NORVA RAVILINK Serial Emulation Driver Ver.2.00a"
MANUFACTURER = "NORVA"
START_MENU_NAME = "NORVA RAVILINK Serial Emulation Driver"
NEWER_FOUND_TEXT = "Unable to install because a newer version of this product is already installed."
NEWER_FOUND_TEXT_JA = "この製品の新しいバージョンが既にインストールされているため、インストールできません。"
# Japanese texts need the database in code page 932. The installer converts
# a database's strings with its code page, which IsValidCodePage must accept;
# that holds on every Windows from Vista on, but on Windows 2000 and XP only
# where East Asian language support is installed (IsValidCodePage remarks;
# "Code Page Handling (Windows Installer)"). So Windows Installer 2.0 on a
# Western Windows 2000 without that support cannot be counted on to open
# this database; what would serve it is an ASCII base database and a
# Japanese transform that carries the code page, applied on Japanese Windows.

UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\[ProductCode]"
# setup.exe reports a failing run under this source; QxAsg.exe carries the
# entry's text (a message table in English and Japanese).
EVENT_SOURCE_KEY = r"SYSTEM\CurrentControlSet\Services\EventLog\Application\RAVILINK Setup"

# Component attribute bits.
PERMANENT = 16
REGISTRY_KEY_PATH = 4
WIN64 = 256

# Custom action types.
SET_PROPERTY = 51        # property := formatted Target
EXE_FROM_FILE_DEFERRED = 3090   # 18 + deferred (1024) + no impersonation (2048); exit code checked
EXE_FROM_BINARY_DEFERRED = 3074  # 2 + deferred + no impersonation; exit code checked
ERROR_MESSAGE = 19

# UILevel 2 is /qn, 3 is /qb; 4 and 5 are the reduced and full dialogs.
QUIET_RUN = "UILevel < 4"

# Payload files: File key, component, install name, whether the component is
# permanent. The File key is also the member name in the cabinet and the
# file's name in the payload folder the build stages.
FILES = [
    # install folder
    ("QxAsg.exe", "QxAsg", "TARGETDIR", "QxAsg.exe", False),
    ("ReadMe.txt", "ReadMe", "TARGETDIR", "ReadMe.txt", False),
    ("License.txt", "License", "TARGETDIR", "License.txt", False),
    ("Manual.htm", "Manual", "TARGETDIR", "User's Manual.htm", False),
    ("RAVILINK.ico", "RavilinkIcon", "TARGETDIR", "RAVILINK.ico", False),
    # kernel driver
    ("QxSer.sys", "QxSer", "DRIVERS", "QxSer.sys", False),
    # ZENTA USB driver, unpacked into the package's temporary folder
    ("ZentaSetup.exe", "ZentaSetup", "TEMPDIR", "Setup.exe", True),
    ("ZentaReadMe.txt", "ZentaReadMe", "TEMPDIR", "ReadMe_ZENTA.txt", False),
    ("ZentaSetup.ico", "ZentaSetupIcon", "TEMPDIR", "Setup.ico", True),
    ("ZentaUsb.ico", "ZentaUsbIcon", "TEMPDIR", "ZENTA.ico", True),
    ("ztusb.sys", "ZentaKernel", "USBDRV", "ztusb.sys", True),
    ("ztusb.cat", "ZentaCatalog", "USBDRV", "ztusb.cat", True),
    ("ztusb.inf", "ZentaInf", "USBDRV", "ztusb.inf", True),
    ("DrvPkgInst.exe", "ZentaInstaller", "USBDRV", "DrvPkgInst.exe", True),
    ("DrvPkgInst.xml", "ZentaInstallerXml", "USBDRV", "DrvPkgInst.xml", True),
    ("ZentaLicense_en.txt", "ZentaLicenseEn", "USBDRV", "License_en.txt", True),
    ("ZentaLicense_ja.txt", "ZentaLicenseJa", "USBDRV", "License_ja.txt", True),
]

# The registry-setting program, stored in the Binary table.
BINARY = [("RegSet", "RegSet.exe")]

# The product's icon in Programs and Features: the installed RAVILINK.ico,
# also carried in the Icon table, which is where the installer takes it from.
PRODUCT_ICON = ("RavilinkIcon.ico", "RAVILINK.ico")


def component_guid(arch, component):
    """Stable component code: one per component and platform, since a 64-bit
    component must not share its code with the 32-bit one."""
    return "{%s}" % str(uuid.uuid5(uuid.UUID(UPGRADE_CODE), "%s/%s" % (arch, component))).upper()


def tables(arch, payload, licence_text, product_version=PRODUCT_VERSION, product_code=PRODUCT_CODE,
           product_name=PRODUCT_NAME):
    """Rows of every table.

    arch: "Intel" or "x64".
    payload: File key -> (size, version or None) of the staged file.
    licence_text: the licence the wizard shows (the text of License.txt).
    """
    win64 = arch == "x64"
    system_folder = "System64Folder" if win64 else "SystemFolder"
    bits = WIN64 if win64 else 0
    # Kilobytes, the unit Programs and Features shows.
    size_kb = str((sum(size for size, _ in payload.values()) + 1023) // 1024)

    property_rows = [
        ("ProductCode", product_code),
        ("ProductVersion", product_version),
        ("ProductName", product_name),
        ("Manufacturer", MANUFACTURER),
        ("ProductLanguage", "1033"),
        ("UpgradeCode", UPGRADE_CODE),
        ("ALLUSERS", "2"),
        ("SecureCustomProperties", "PREVIOUSVERSIONSINSTALLED;NEWERPRODUCTFOUND"),
        ("ARPPRODUCTICON", PRODUCT_ICON[0]),
        # Windows Installer costs the size itself; Wine writes this one.
        ("ARPSIZE", size_kb),
    ] + wizard.PROPERTIES

    directory_rows = [
        ("TARGETDIR", None, "SourceDir"),
        # Both are set by custom actions before CostFinalize; the default
        # locations below only apply to a caller that sets neither.
        ("TEMPDIR", "TARGETDIR", "ZENTA"),
        ("USBDRV", "TEMPDIR", "USBDrv"),
        (system_folder, "TARGETDIR", "."),
        ("DRIVERS", system_folder, "drivers"),
        ("ProgramMenuFolder", "TARGETDIR", "."),
        ("ProgramMenuDir", "ProgramMenuFolder", START_MENU_NAME),
    ]

    component_rows = []
    file_rows = []
    for sequence, (key, component, directory, name, permanent) in enumerate(FILES, start=1):
        size, version = payload[key]
        attributes = bits | (PERMANENT if permanent else 0)
        component_rows.append((component, component_guid(arch, component), directory, attributes, None, key))
        file_rows.append((key, component, name, size, version, "1033" if version else None, 0, sequence))
    component_rows += [
        ("UninstallInfo", component_guid(arch, "UninstallInfo"), "TARGETDIR", bits | REGISTRY_KEY_PATH, None, "ArpPath"),
        ("StartMenu", component_guid(arch, "StartMenu"), "ProgramMenuDir", bits, None, None),
    ]

    feature_rows = [
        ("DefaultFeature", None, "RAVILINK Serial Emulation Driver",
         "The serial emulation driver, the COM port assignment tool and the ZENTA USB device driver.",
         1, 1, "TARGETDIR", 0),
    ]
    feature_component_rows = [("DefaultFeature", row[0]) for row in component_rows]

    registry_rows = [
        ("ArpNoRepair", 2, UNINSTALL_KEY, "NoRepair", "#1", "UninstallInfo"),
        ("ArpNoModify", 2, UNINSTALL_KEY, "NoModify", "#1", "UninstallInfo"),
        ("ArpPath", 2, UNINSTALL_KEY, "Path", "[TARGETDIR]", "UninstallInfo"),
        # Windows Installer writes the icon from ARPPRODUCTICON when it
        # registers the product, after this; Wine's writes none.
        ("ArpIcon", 2, UNINSTALL_KEY, "DisplayIcon", "[#RAVILINK.ico]", "UninstallInfo"),
        # With the tool, so the text goes when the file does.
        ("EventMessageFile", 2, EVENT_SOURCE_KEY, "EventMessageFile", "[#QxAsg.exe]", "QxAsg"),
        ("EventTypesSupported", 2, EVENT_SOURCE_KEY, "TypesSupported", "#7", "QxAsg"),
    ]

    shortcut_rows = [
        ("ToolShortcut", "ProgramMenuDir", "COM Assignment Tool", "StartMenu", "[#QxAsg.exe]", None,
         "Shows and assigns the COM ports of PX and VK devices", None, None, None, None, "TARGETDIR"),
        ("ManualShortcut", "ProgramMenuDir", "User's Manual", "StartMenu", "[#Manual.htm]", None,
         "RAVILINK Serial Emulation Driver user's manual", None, None, None, None, "TARGETDIR"),
    ]
    remove_file_rows = [("StartMenuDir", "StartMenu", None, "ProgramMenuDir", 2)]

    custom_action_rows = [
        ("SetTARGETDIR", SET_PROPERTY, "TARGETDIR", r"[ProgramFilesFolder][Manufacturer]\RAVILINK"),
        ("SetTEMPDIR", SET_PROPERTY, "TEMPDIR", "[TempFolder][ProductCode]"),
        # REINSTALL=ALL on a machine without the product would reinstall
        # nothing; emptying it turns the same command line into an install.
        ("ClearReinstall", SET_PROPERTY, "REINSTALL", None),
        ("NewerProductFound", ERROR_MESSAGE, None, NEWER_FOUND_TEXT),
        ("NewerProductFoundJa", ERROR_MESSAGE, None, NEWER_FOUND_TEXT_JA),
        ("SuppressReboot", SET_PROPERTY, "REBOOT", "ReallySuppress"),
        ("ReleasePorts", EXE_FROM_FILE_DEFERRED, "QxAsg.exe", "-q -d1"),
        ("UnregisterDriver", EXE_FROM_FILE_DEFERRED, "QxAsg.exe", "-q -u"),
        ("RemoveSettings", EXE_FROM_BINARY_DEFERRED, "RegSet", "/Uninstall"),
        ("InstallUsbDriver", EXE_FROM_FILE_DEFERRED, "ZentaSetup.exe", "-s2"),
        ("RegisterDriver", EXE_FROM_FILE_DEFERRED, "QxAsg.exe", "-q -i"),
        ("WriteSettings", EXE_FROM_BINARY_DEFERRED, "RegSet", None),
        ("SetArpInstallLocation", SET_PROPERTY, "ARPINSTALLLOCATION", "[TARGETDIR]"),
    ] + wizard.CUSTOM_ACTIONS

    full_removal = 'REMOVE~="ALL"'
    post_install = "DISABLEADVTSHORTCUTS=1"
    front_actions = [
        ("FindRelatedProducts", None, 200),
        # The refusal speaks the wizard's language: one of the two fires.
        ("NewerProductFound", "NEWERPRODUCTFOUND AND NOT Installed AND " + wizard.ENGLISH, 201),
        ("NewerProductFoundJa", "NEWERPRODUCTFOUND AND NOT Installed AND " + wizard.JAPANESE, 202),
        ("CostInitialize", None, 800),
        ("FileCost", None, 900),
        ("SetTARGETDIR", 'TARGETDIR=""', 995),
        ("SetTEMPDIR", 'TEMPDIR=""', 996),
        ("ClearReinstall", "NOT Installed", 999),
        ("CostFinalize", None, 1000),
        ("MigrateFeatureStates", None, 1200),
    ]
    execute_rows = front_actions + [
        # Nobody is there to answer a restart prompt in a quiet run, so the
        # machine must not restart by itself: the caller gets 3010 instead.
        ("SuppressReboot", QUIET_RUN, 1300),
        # After costing, so TARGETDIR is the folder the files go to.
        ("SetArpInstallLocation", None, 1310),
        ("InstallValidate", None, 1400),
        ("InstallInitialize", None, 1500),
        ("RemoveExistingProducts", None, 1525),
        ("ProcessComponents", None, 1600),
        ("ReleasePorts", "$QxAsg=2", 1697),
        ("UnregisterDriver", "$QxAsg=2", 1698),
        ("RemoveSettings", "%s AND ProductState<>1" % full_removal, 1699),
        ("UnpublishFeatures", None, 1800),
        ("RemoveRegistryValues", None, 2600),
        ("RemoveShortcuts", None, 3200),
        ("RemoveFiles", None, 3500),
        ("RemoveFolders", None, 3600),
        ("CreateFolders", None, 3700),
        ("InstallFiles", None, 4000),
        ("CreateShortcuts", None, 4500),
        ("WriteRegistryValues", None, 5000),
        ("InstallUsbDriver", "%s AND $ZentaSetup=3" % post_install, 5997),
        ("RegisterDriver", '%s AND ENABLEREPAIR<>"1" AND $QxAsg=3' % post_install, 5998),
        ("WriteSettings", "%s AND NOT %s" % (post_install, full_removal), 5999),
        ("RegisterProduct", None, 6100),
        ("PublishFeatures", None, 6300),
        ("PublishProduct", None, 6400),
        ("InstallFinalize", None, 6600),
    ]
    ui_rows = front_actions + [("ExecuteAction", None, 1300)] + wizard.ui_sequence()
    admin_ui_rows = [
        ("CostInitialize", None, 800),
        ("FileCost", None, 900),
        ("CostFinalize", None, 1000),
        ("ExecuteAction", None, 1300),
    ]
    admin_execute_rows = [
        ("CostInitialize", None, 800),
        ("FileCost", None, 900),
        ("CostFinalize", None, 1000),
        ("InstallValidate", None, 1400),
        ("InstallInitialize", None, 1500),
        ("InstallAdminPackage", None, 3900),
        ("InstallFiles", None, 4000),
        ("InstallFinalize", None, 6600),
    ]
    advertise_rows = [
        ("CostInitialize", None, 800),
        ("CostFinalize", None, 1000),
        ("InstallValidate", None, 1400),
        ("InstallInitialize", None, 1500),
        ("CreateShortcuts", None, 4500),
        ("RegisterProduct", None, 6100),
        ("PublishFeatures", None, 6300),
        ("PublishProduct", None, 6400),
        ("InstallFinalize", None, 6600),
    ]

    upgrade_rows = [
        # Attributes: 256 = minimum inclusive, 2 = detect only.
        (UPGRADE_CODE, product_version, None, None, 256 | 2, None, "NEWERPRODUCTFOUND"),
        (UPGRADE_CODE, "1.0.0.0", product_version, None, 256, None, "PREVIOUSVERSIONSINSTALLED"),
    ]

    media_rows = [(1, len(FILES), "1", "#cab1.cab", None, None)]

    return {
        "Property": property_rows,
        "Directory": directory_rows,
        "Feature": feature_rows,
        "Component": component_rows,
        "FeatureComponents": feature_component_rows,
        "File": file_rows,
        "Media": media_rows,
        "Registry": registry_rows,
        "Shortcut": shortcut_rows,
        "RemoveFile": remove_file_rows,
        "CustomAction": custom_action_rows,
        "Binary": [(name, name) for name, _ in BINARY],
        "InstallExecuteSequence": execute_rows,
        "InstallUISequence": ui_rows,
        "AdminUISequence": admin_ui_rows,
        "AdminExecuteSequence": admin_execute_rows,
        "AdvtExecuteSequence": advertise_rows,
        "Upgrade": upgrade_rows,
        "Icon": [(PRODUCT_ICON[0], PRODUCT_ICON[0])],
        **wizard.tables(licence_text),
    }
