/*
 * Declares the matrix type that the box and ray code uses to move points and directions. Static
 * functions write their result through a pointer, while members change the matrix in place or
 * return a new value. The inline forms forward to the functions that hold the arithmetic, so a
 * change there reaches the operators too.
 */
#pragma once

#include "engine/math/Quaternion.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"
#include "engine/math/Vec4.h"

namespace cocos2d {

// 4x4 matrix stored column by column: m[12], m[13], m[14] hold the translation.
class Mat4
{
public:
    // The entry at row r and column c is m[c * 4 + r].
    float m[16];

    Mat4();
    // Takes the numbers as written on paper, row by row, whereas the pointer constructor copies
    // them in storage order.
    Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
         float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);
    explicit Mat4(const float* storage);

    static const Mat4 IDENTITY;
    static const Mat4 ZERO;

    static void createTranslation(float x, float y, float z, Mat4* dst);
    static void createTranslation(const Vec3& t, Mat4* dst) { createTranslation(t.x, t.y, t.z, dst); }
    static void createScale(float x, float y, float z, Mat4* dst);
    static void createRotationZ(float angle, Mat4* dst);
    static void createRotationX(float angle, Mat4* dst);
    static void createRotationY(float angle, Mat4* dst);
    static void createRotation(const Quaternion& q, Mat4* dst);
    static void createOrthographicOffCenter(float left, float right, float bottom, float top, float zNear,
                                            float zFar, Mat4* dst);
    static void multiply(const Mat4& a, const Mat4& b, Mat4* dst);

    void set(const float* storage);
    void setIdentity();
    bool isIdentity() const;
    float determinant() const;
    // False (matrix unchanged) when singular.
    bool inverse();
    // A failed inverse() leaves r alone, so a singular matrix comes back as a plain copy; call
    // inverse() directly to learn of the failure.
    Mat4 getInversed() const { Mat4 r(*this); r.inverse(); return r; }
    void transpose();
    // Puts other on the right, so it acts on a vector before the current matrix does.
    void multiply(const Mat4& other) { multiply(*this, other, this); }
    void translate(float x, float y, float z);
    void scale(float x, float y, float z);
    void rotateZ(float angle);

    void transformPoint(Vec3* point) const;
    void transformVector(Vec3* vector) const;
    void transformVector(Vec4* vector) const;
    void transformVector(float x, float y, float z, float w, Vec3* dst) const;
    void transformVector(const Vec4& vector, Vec4* dst) const;
    // Splits an affine matrix into scale, rotation and translation; any of
    // them may be null. False (outputs untouched) when a scale is zero.
    bool decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const;
    Vec4 operator*(const Vec4& v) const { Vec4 r(v); transformVector(&r); return r; }

    Mat4 operator*(const Mat4& other) const { Mat4 r; multiply(*this, other, &r); return r; }
    Mat4& operator*=(const Mat4& other) { multiply(other); return *this; }
    bool operator==(const Mat4& other) const;
    bool operator!=(const Mat4& other) const { return !(*this == other); }
};

} // namespace cocos2d
