// The opcodes of the interpreter's instruction words (byte 0 of the first word).
#pragma once

#include <cstdint>

namespace tw {

// The values count up from zero, so inserting an opcode renumbers those after it, and code already
// encoded with the old numbers would be misread. kOpCount has to stay last to equal the number of
// opcodes.
enum Opcode : uint8_t {
    kOpStageArg1,
    kOpStageArg2,
    kOpStageArg3,
    kOpStageArgs,
    kOpLoadConst,
    kOpAdd,
    kOpSub,
    kOpMul,
    kOpDiv,
    kOpCmpLt,
    kOpCmpLe,
    kOpCmpGt,
    kOpCmpGe,
    kOpCmpEq,
    kOpCmpNe,
    kOpJump,
    kOpJumpIfTrue,
    kOpJumpIfFalse,
    kOpSwitch,
    kOpCall,
    kOpReturn,
    kOpReturnUndefined,
    kOpMod,
    kOpBitAnd,
    kOpBitOr,
    kOpBitXor,
    kOpNegate,
    kOpPlus,
    kOpNot,
    kOpBitNot,
    kOpShiftLeft,
    kOpShiftRightUnsigned,
    kOpShiftRight,
    kOpCallConst,
    kOpMove,
    kOpFlagToBool,
    kOpTest,
    kOpIntDiv,
    kOpGetDeclared,
    kOpGetProp,
    kOpSetDeclared,
    kOpSetProp,
    kOpGetIndex,
    kOpSetIndex,
    kOpGetArrayProp,
    kOpGetIndexForWrite,
    kOpToArray,
    kOpLoadCallee,
    kOpLoadOther,
    kOpLoadClosure,
    kOpMakeClosure,
    kOpLoadArg,
    kOpArgCount,
    kOpLoadArgDynamic,
    kOpStoreArgDynamic,
    kOpThrow,
    kOpSaveContext,
    kOpRestoreContext,
    kOpMoveToWide,
    kOpMoveFromWide,
    kOpBreakpoint,
    kOpResumeAfterBreakpoint,
    kOpReturnUndefinedAlt,
    // Computed member access with the language's semantics (see ElementAccess.h).
    kOpGetElement,
    kOpSetElement,
    kOpCount,
};

// Length in words of the instruction that starts with this word.
inline uint32_t InstructionLength(const uint32_t* instruction) {
    uint32_t w = *instruction;
    switch (w & 0xff) {
        case kOpStageArgs: {
            uint32_t n = (w >> 8) & 0xff;
            // The first word has room for two arguments and each further word for four, rounded
            // up. With n = 7, five are left over, (5 + 3) / 4 gives 2, and the length is 3.
            return n <= 2 ? 1 : 1 + (n - 2 + 3) / 4;
        }
        // The upper 16 bits hold the entry count, with two entries to a word: 5 entries take 1 + 6
        // / 2 = 4 words.
        case kOpSwitch: return 1 + ((w >> 16) + 1) / 2;
        case kOpCallConst:
        case kOpGetIndex:
        case kOpSetIndex:
        case kOpGetArrayProp:
        case kOpGetIndexForWrite: return 2;
        case kOpGetDeclared:
        case kOpGetProp:
        case kOpSetDeclared:
        case kOpSetProp: return 3;
        // An opcode that gains operand words needs its own case, or a walk over the code would
        // take its operands for instructions.
        default: return 1;
    }
}

}  // namespace tw
