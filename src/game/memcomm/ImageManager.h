#pragma once

// Holds the process-wide switch that says whether images are drawn; the
// scripts turn it on and off through MemComm.
class CImageManager
{
public:
    static CImageManager* sharedImageManager();

    void SetDrawImage(bool drawImage) { _drawImage = drawImage; }
    bool GetDrawImage() const { return _drawImage; }

private:
    CImageManager() = default;

    bool _drawImage = true;
};
