// Keyboard, mouse and joystick commands, as a module links against them.
// Each declaration binds to the runtime symbol through an asm label; every
// parameter, defaults included, is passed explicitly (port defaults to 0).
// Keys are scan codes (1-255, 128 added for extended keys); mouse buttons are
// 1 left, 2 right, 3 middle; joystick buttons 1-31.
#pragma once

#include "vexil/freestanding.h"

extern "C" {
// Keyboard.
int32_t vx_KeyDown(int32_t key) asm("_fkeydown");
int32_t vx_KeyHit(int32_t key) asm("_fkeyhit");
int32_t vx_GetKey() asm("_fgetkey");
int32_t vx_WaitKey() asm("_fwaitkey");
void vx_FlushKeys() asm("_fflushkeys");

// Mouse.
int32_t vx_MouseDown(int32_t button) asm("_fmousedown");
int32_t vx_MouseHit(int32_t button) asm("_fmousehit");
int32_t vx_GetMouse() asm("_fgetmouse");
int32_t vx_WaitMouse() asm("_fwaitmouse");
int32_t vx_MouseWait() asm("_fmousewait");
int32_t vx_MouseX() asm("_fmousex");
int32_t vx_MouseY() asm("_fmousey");
int32_t vx_MouseZ() asm("_fmousez");
int32_t vx_MouseXSpeed() asm("_fmousexspeed");
int32_t vx_MouseYSpeed() asm("_fmouseyspeed");
int32_t vx_MouseZSpeed() asm("_fmousezspeed");
void vx_FlushMouse() asm("_fflushmouse");
void vx_MoveMouse(int32_t x, int32_t y) asm("_fmovemouse");

// Joysticks; a port that does not exist reads 0.
int32_t vx_JoyType(int32_t port) asm("_fjoytype");
int32_t vx_JoyDown(int32_t button, int32_t port) asm("_fjoydown");
int32_t vx_JoyHit(int32_t button, int32_t port) asm("_fjoyhit");
int32_t vx_GetJoy(int32_t port) asm("_fgetjoy");
int32_t vx_WaitJoy(int32_t port) asm("_fwaitjoy");
int32_t vx_JoyWait(int32_t port) asm("_fjoywait");
float vx_JoyX(int32_t port) asm("_fjoyx");
float vx_JoyY(int32_t port) asm("_fjoyy");
float vx_JoyZ(int32_t port) asm("_fjoyz");
float vx_JoyU(int32_t port) asm("_fjoyu");
float vx_JoyV(int32_t port) asm("_fjoyv");
float vx_JoyPitch(int32_t port) asm("_fjoypitch");
float vx_JoyYaw(int32_t port) asm("_fjoyyaw");
float vx_JoyRoll(int32_t port) asm("_fjoyroll");
int32_t vx_JoyXDir(int32_t port) asm("_fjoyxdir");
int32_t vx_JoyYDir(int32_t port) asm("_fjoyydir");
int32_t vx_JoyZDir(int32_t port) asm("_fjoyzdir");
int32_t vx_JoyUDir(int32_t port) asm("_fjoyudir");
int32_t vx_JoyVDir(int32_t port) asm("_fjoyvdir");
void vx_FlushJoy() asm("_fflushjoy");

// Full-screen direct input.
void vx_EnableDirectInput(int32_t enable) asm("_fenabledirectinput");
int32_t vx_DirectInputEnabled() asm("_fdirectinputenabled");
}
