// Scalar values: PLNumber (a 32-bit integer or a double), PLBoolean (a
// number in integer form holding the truth value) and PLInteger (a 64-bit
// integer kept to the width and signedness of one of eight integer types).
//
// Integer arithmetic wraps on 64 bits; division and remainder of INT64_MIN
// by -1 give INT64_MIN and 0; a double that does not fit a 64-bit integer
// converts to INT64_MIN.
#pragma once

#include "script/core/pl_object.h"

namespace Pellion {

// Integer types: 0 one bit, 1 int8 (byte), 2 uint8, 3 int16 (short),
// 4 uint16 (char), 5 int32 (int), 6 uint32, 7 int64 (Integer, long).
enum PLIntegerType : u32 {
    kIntegerBit = 0,
    kIntegerInt8 = 1,
    kIntegerUint8 = 2,
    kIntegerInt16 = 3,
    kIntegerUint16 = 4,
    kIntegerInt32 = 5,
    kIntegerUint32 = 6,
    kIntegerInt64 = 7,
};

// (value AND mask) OR (0 - (value AND sign bit)) for the type.
inline i64 NormalizeInteger(i64 value, u32 integerType) {
    struct Shape {
        u64 mask;
        u64 sign;
    };
    static constexpr Shape kShapes[8] = {
        {0, 1},           {0x7F, 0x80}, {0xFF, 0},
        {0x7FFF, 0x8000}, {0xFFFF, 0},  {0x7FFFFFFF, 0x80000000u},
        {0xFFFFFFFFu, 0}, {~u64{0}, 0},
    };
    const Shape& shape = kShapes[integerType & 7];
    const u64 v = static_cast<u64>(value);
    return static_cast<i64>((v & shape.mask) | (u64{0} - (v & shape.sign)));
}
// Wrapping 64-bit arithmetic without undefined behaviour.
inline i64 WrappingAdd(i64 a, i64 b) {
    return static_cast<i64>(static_cast<u64>(a) + static_cast<u64>(b));
}
inline i64 WrappingSubtract(i64 a, i64 b) {
    return static_cast<i64>(static_cast<u64>(a) - static_cast<u64>(b));
}
// The double rounded in the current rounding mode; INT64_MIN for NaN and
// values outside the 64-bit range.
i64 RoundToInteger(double value);

class PLNumber : public PLObject {
    PL_DECLARE_CLASS()

public:
    PLNumber(PLClass* cls, double value) : PLObject(cls, kTypeNumber), real_(value) {}
    PLNumber(PLClass* cls, i32 value) : PLObject(cls, kTypeNumber), isInteger_(true), int_(value) {}

    bool IsIntegerForm() const { return isInteger_; }
    i32 GetIntegerValue() const { return int_; }
    double GetRealValue() const { return real_; }
    double Value() const { return isInteger_ ? static_cast<double>(int_) : real_; }
    void SetInteger(i32 value) {
        isInteger_ = true;
        int_ = value;
    }
    void SetReal(double value) {
        isInteger_ = false;
        real_ = value;
    }

    const char16_t* GetTypeName() override { return u"Number"; }
    PLObject* IsInstanceOfName(PLName name) override;
    bool IsInteger() override { return isInteger_; }
    bool IsReal() override { return true; }
    bool IsObject() override { return false; }
    bool GetInteger(i64& out) override;
    bool GetNumber(double& out) override;
    bool IsTrue() override;
    bool ToString(SSystem::SString& out) override;
    bool Equals(PLObject* other) override;
    void Reset(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;

    PL_OPERATOR_OVERRIDES()
    PL_CONTENT_OVERRIDES()

protected:
    PLNumber(PLClass* cls, u32 typeCode, i32 value)
        : PLObject(cls, typeCode), isInteger_(true), int_(value) {}
    // The comparison of an operator: -1, 0, 1, or 2 when unordered (NaN);
    // false when the other has no number.

    bool isInteger_ = false;
    i32 int_ = 0;
    double real_ = 0;
};

class PLBoolean : public PLNumber {
    PL_DECLARE_CLASS()

public:
    PLBoolean(PLClass* cls, bool value) : PLNumber(cls, kTypeBoolean, value ? 1 : 0) {}

    bool GetTruth() const { return int_ != 0; }
    void SetTruth(bool value) { SetInteger(value ? 1 : 0); }

    const char16_t* GetTypeName() override { return u"Boolean"; }
    PLObject* IsInstanceOfName(PLName name) override;
    bool IsInteger() override { return true; }
    bool GetInteger(i64& out) override;
    bool GetNumber(double& out) override;
    bool IsTrue() override { return int_ != 0; }
    bool ToString(SSystem::SString& out) override;
    bool Equals(PLObject* other) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* UnaryPlus(PLContext* ctx) override;
    // Truth values are compared, so true == true.
    PLObject* IsEqual(PLContext* ctx, PLObject* other) override;
    PLObject* IsNotEqual(PLContext* ctx, PLObject* other) override;
    PLObject* Assign(PLContext* ctx, PLObject* value) override;
    // Serialised content (script/serial): the byte form is the number's
    // integer form; read values are kept to 0 and 1.
    NBXError WriteXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) override;
    NBXError ReadContent(PLContext* ctx, SSystem::SInputStream* stream) override;
    NBXError ReadXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) override;
};

class PLInteger : public PLObject {
    PL_DECLARE_CLASS()

public:
    PLInteger(PLClass* cls, i64 value, u32 integerType)
        : PLObject(cls, kTypeInteger),
          value_(NormalizeInteger(value, integerType)),
          type_(integerType) {}

    i64 GetValue() const { return value_; }
    u32 GetIntegerType() const { return type_; }
    // Stores the value normalised to the type.
    void SetValue(i64 value, u32 integerType) {
        type_ = integerType;
        value_ = NormalizeInteger(value, integerType);
    }
    // The cores of +=, -=, ++ and -- with an integral operand: the sum or
    // difference wrapped and kept to the type.
    void AddInPlace(i64 b) { value_ = NormalizeInteger(WrappingAdd(value_, b), type_); }
    void SubtractInPlace(i64 b) { value_ = NormalizeInteger(WrappingSubtract(value_, b), type_); }

    const char16_t* GetTypeName() override { return u"Integer"; }
    PLObject* IsInstanceOfName(PLName name) override;
    bool IsInteger() override { return true; }
    bool IsObject() override { return false; }
    bool GetInteger(i64& out) override;
    bool GetNumber(double& out) override;
    bool IsTrue() override { return value_ != 0; }
    bool ToString(SSystem::SString& out) override;
    bool Equals(PLObject* other) override;
    void Reset(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;

    PL_OPERATOR_OVERRIDES()
    PL_CONTENT_OVERRIDES()
    // In place for an integral operand: what the sum or difference and its
    // Assign give, without the intermediate Integer.
    PLObject* AddAssign(PLContext* ctx, PLObject* other) override;
    PLObject* SubtractAssign(PLContext* ctx, PLObject* other) override;

private:
    i64 value_;
    u32 type_;
};

// The order operators of Integer and Number answered as a truth value
// instead of a Boolean: `value` is the final target of the left operand;
// false when it is neither class or the other operand gives no number (the
// operator then gives no value), else `truth` is the Boolean's.
enum PLNumberOrder : u32 {
    kOrderLess,
    kOrderLessOrEqual,
    kOrderGreater,
    kOrderGreaterOrEqual,
};
bool DecideNumberOrder(PLObject* value, PLObject* other, PLNumberOrder order, bool& truth);

// The integer of an Integer or of a Number in integer form (their type
// codes name exactly these classes), as their IsInteger and GetInteger
// answer, read without a virtual call; false for anything else.
inline bool DirectInteger(PLObject* value, i64& out) {
    if (value->GetTypeCode() == kTypeInteger) {
        out = static_cast<PLInteger*>(value)->GetValue();
        return true;
    }
    if (value->GetTypeCode() == kTypeNumber && static_cast<PLNumber*>(value)->IsIntegerForm()) {
        out = static_cast<PLNumber*>(value)->GetIntegerValue();
        return true;
    }
    return false;
}

// An order test of two integers: what DecideNumberOrder answers when both
// operands are integral.
inline bool IntegerOrderTruth(i64 a, i64 b, PLNumberOrder order) {
    switch (order) {
        case kOrderLess:
            return a < b;
        case kOrderLessOrEqual:
            return a <= b;
        case kOrderGreater:
            return a > b;
        case kOrderGreaterOrEqual:
            return a >= b;
    }
    return false;
}

i64 WrappingMultiply(i64 a, i64 b);
// Shifts by the low 8 bits of the count; 64 and more give 0 (all sign bits
// for the arithmetic right shift).
i64 ShiftLeft64(i64 value, i64 count);
i64 ShiftRight64(i64 value, i64 count);
i64 ShiftRightUnsigned64(i64 value, i64 count);

}  // namespace Pellion
