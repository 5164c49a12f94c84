/*
 * Keeps one selected matrix stack in a file-wide variable and sends each push, pop, load or
 * multiply to the director for that stack. The selection lasts until the next valid
 * kmGLMatrixMode, so callers set the mode first. Translate and scale build a matrix and go through
 * kmGLMultMatrix. Reading with kmGLGetMatrix names its own mode and leaves the selection alone.
 */
#include "engine/2d/DirectorMatrixStack.h"

#include "engine/2d/Director.h"

using cocos2d::Director;
using cocos2d::MATRIX_STACK_TYPE;

namespace {

MATRIX_STACK_TYPE g_mode = MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW;

bool stackOf(kmGLEnum mode, MATRIX_STACK_TYPE* type)
{
    switch (mode) {
    case KM_GL_MODELVIEW: *type = MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW; return true;
    case KM_GL_PROJECTION: *type = MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION; return true;
    case KM_GL_TEXTURE: *type = MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE; return true;
    default: return false;
    }
}

} // namespace

void kmGLMatrixMode(kmGLEnum mode)
{
    // stackOf writes through the pointer only for a known mode, so its result needs no check here.
    stackOf(mode, &g_mode);
}

void kmGLPushMatrix()
{
    Director::getInstance()->pushMatrix(g_mode);
}

void kmGLPopMatrix()
{
    Director::getInstance()->popMatrix(g_mode);
}

void kmGLLoadIdentity()
{
    Director::getInstance()->loadIdentityMatrix(g_mode);
}

void kmGLLoadMatrix(const cocos2d::Mat4* matrix)
{
    if (matrix)
        Director::getInstance()->loadMatrix(g_mode, *matrix);
}

void kmGLMultMatrix(const cocos2d::Mat4* matrix)
{
    if (matrix)
        Director::getInstance()->multiplyMatrix(g_mode, *matrix);
}

void kmGLTranslatef(float x, float y, float z)
{
    cocos2d::Mat4 translation;
    cocos2d::Mat4::createTranslation(x, y, z, &translation);
    kmGLMultMatrix(&translation);
}

void kmGLScalef(float x, float y, float z)
{
    cocos2d::Mat4 scale;
    cocos2d::Mat4::createScale(x, y, z, &scale);
    kmGLMultMatrix(&scale);
}

void kmGLGetMatrix(kmGLEnum mode, cocos2d::Mat4* matrix)
{
    // Left unset until stackOf succeeds; the && keeps it from being read otherwise.
    MATRIX_STACK_TYPE type;
    if (matrix && stackOf(mode, &type))
        *matrix = Director::getInstance()->getMatrix(type);
}
