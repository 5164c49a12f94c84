#pragma once

// The kmGL-style matrix functions older scripts and kits call: they work on
// the director's matrix stacks, the one chosen with kmGLMatrixMode
// (model-view at first). The renderer's built-in uniforms read the same stacks.

#include "engine/math/Mat4.h"

using kmGLEnum = unsigned int;
constexpr kmGLEnum KM_GL_MODELVIEW = 0x1700;
constexpr kmGLEnum KM_GL_PROJECTION = 0x1701;
constexpr kmGLEnum KM_GL_TEXTURE = 0x1702;

// An unknown mode leaves the current one.
void kmGLMatrixMode(kmGLEnum mode);
void kmGLPushMatrix();
// The bottom matrix of a stack stays.
void kmGLPopMatrix();
void kmGLLoadIdentity();
void kmGLLoadMatrix(const cocos2d::Mat4* matrix);
// The current matrix becomes current x matrix.
void kmGLMultMatrix(const cocos2d::Mat4* matrix);
void kmGLTranslatef(float x, float y, float z);
void kmGLScalef(float x, float y, float z);
void kmGLGetMatrix(kmGLEnum mode, cocos2d::Mat4* matrix);
