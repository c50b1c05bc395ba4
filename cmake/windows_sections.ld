/* Added to the linker's default script for setup.exe. The program never
   unwinds (no exceptions, no unwind tables of its own, no frame registration
   at start-up), so the unwind data that libgcc's helpers bring is dropped
   rather than shipped. */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame) *(.eh_frame_hdr) }
}
INSERT BEFORE .text;
