/* stack.h -- a stack of untyped pointers that grows on demand. */
#ifndef ZORVEL_STACK_H
#define ZORVEL_STACK_H

#include "genlib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Elements are bare pointers, so the compiler cannot check their types: whoever pops one must
   convert it back to the type that was pushed. */
typedef void *stackElementT;
typedef struct stackCDT *stackADT;

stackADT NewStack(void);
void FreeStack(stackADT stack);
void Push(stackADT stack, stackElementT element);
stackElementT Pop(stackADT stack);
bool StackIsEmpty(stackADT stack);
bool StackIsFull(stackADT stack);
int StackDepth(stackADT stack);
stackElementT GetStackElement(stackADT stack, int index);

#ifdef __cplusplus
}
#endif

#endif
