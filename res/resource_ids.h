/* Identifiers shared by the resource script and the code. Keep this file to
   #defines only: the resource compiler reads it too. */
#ifndef ORVANE_RESOURCE_IDS_H
#define ORVANE_RESOURCE_IDS_H

#define IDD_MAIN            101
#define IDR_ACCEL           103
#define IDI_APP             104
#define IDR_ALARM_WAVE      111
#define IDI_COLON           119
#define IDI_DIGIT_0         120
#define IDI_DIGIT_1         121
#define IDI_DIGIT_2         122
#define IDI_DIGIT_3         123
#define IDI_DIGIT_4         124
#define IDI_DIGIT_5         125
#define IDI_DIGIT_6         126
#define IDI_DIGIT_7         127
#define IDI_DIGIT_8         128
#define IDI_DIGIT_9         129

#define CMD_START           106
#define CMD_SET             107
#define CMD_RESET           108
#define CMD_HIDE            109
#define CMD_ABOUT           110
#define CMD_MENU_SHOW       0x8001
#define CMD_MENU_HIDE       0x8002
#define CMD_MENU_LOAD_ALARM 0x8003
#define CMD_MENU_LOOP_ALARM 0x8004
#define CMD_MENU_TEST_ALARM 0x8005
#define CMD_MENU_HELP       0x8006
#define CMD_MENU_EXIT       0x8007

#define MSG_TRAY_CALLBACK   0x8000
#define MSG_MOVE_WINDOW     0x8008

#define TICK_TIMER_ID       101

#endif
