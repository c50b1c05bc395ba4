/* Resource ids of QxAsg.exe, shared by its .rc and its code. */
#ifndef RAVILINK_QXASG_IDS_H
#define RAVILINK_QXASG_IDS_H

#define IDD_PORTS 101

#define IDC_PX 1001
#define IDC_VK 1002
#define IDC_STATUS 1003
#define IDC_APPLY 1004
#define IDC_PX_LABEL 1010
#define IDC_VK_LABEL 1011

/* The text of exit code n is IDS_RESULT_BASE + n. */
#define IDS_RESULT_BASE 100
#define IDS_CAPTION 200
#define IDS_NOT_ASSIGNED 201
#define IDS_IN_USE 202
#define IDS_HELD_BY_PX 203
#define IDS_HELD_BY_VK 204
#define IDS_APPLIED 205
#define IDS_NO_CHANGE 206
#define IDS_CHOOSE 207
#define IDS_ASK_APPLY 208

#endif
