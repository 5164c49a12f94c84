#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/platform/GLView.h"

namespace cocos2d {

class GLContext;

// The platform's view kind: the view with its GL half. It draws with a GL
// context (a window's, or the process's headless one), binds the frame
// target each frame, and sets the viewport and scissor boxes and reads
// pixels back through the GL device, so the renderer's state cache sees
// every change it makes.
class GLViewImpl : public GLView
{
public:
    static GLViewImpl* create(const std::string& viewName);
    static GLViewImpl* createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor = 1.0f);
    static GLViewImpl* createWithFullScreen(const std::string& viewName);
    ~GLViewImpl() override;

    bool isOpenGLReady() override;
    void swapBuffers() override;
    void setGLContext(std::shared_ptr<GLContext> context) override;
    GLContext* getGLContext() const override { return _glContext.get(); }
    bool ensureGLContext() override;
    void ensureGLContextOnFirstNeed(std::function<void()> whenCurrent) override;
    bool beginFrame() override;
    bool readPixels(int x, int y, int width, int height, unsigned char* rgba) override;
    void setViewPortInPoints(float x, float y, float w, float h) override;
    void setScissorInPoints(float x, float y, float w, float h) override;

protected:
    GLViewImpl() = default;

private:
    // Design points to pixels of the frame target.
    Rect toTargetPixels(float x, float y, float w, float h) const;

    std::shared_ptr<GLContext> _glContext;
};

} // namespace cocos2d
