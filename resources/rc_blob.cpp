// The generator's blob of packed bitmaps, taken into the resource library as it is. Apart from the
// library's code: the compiler cache leaves a file that takes in a file to the compiler with its
// paths as they are, and this one holds nothing a sanitizer checks, so nothing in it names the
// folder it was compiled in.
asm(".section .rodata\n"
    ".balign 16\n"
    ".globl qk_rc_blob\n"
    ".hidden qk_rc_blob\n"
    "qk_rc_blob:\n"
    ".incbin \"" QK_RC_BLOB "\"\n"
    ".previous\n");
