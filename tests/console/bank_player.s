; An NSF that plays one sample of a kiv-convert bank set per song, from the
; set's own table: song N switches in the bank of row N (each DMC bank is
; BANK_SIZE / 4096 of the NSF's 4 KiB banks at $C000..), then writes the row's
; $4011, $4010, $4012 and $4013 values and starts the DMC. build_bank_nsf.sh
; writes bank_config.inc (BANK_SIZE, REGION) and includes the set's ca65 include.

.include "bank_config.inc"

DMC_FREQ   = $4010
DMC_RAW    = $4011
DMC_START  = $4012
DMC_LEN    = $4013
SND_CHN    = $4015
BANK_C000  = $5FFC
PER_BANK   = BANK_SIZE / 4096

.segment "HEADER"
    .byte "NESM", $1A
    .byte 1                 ; version
    .byte kit_samples, 1    ; a song a sample, the first
    .word $8000             ; load
    .word init
    .word play
name:
    .byte "kiv bank test"
    .res name + 32 - *, 0
    .res 32, 0              ; artist
    .res 32, 0              ; copyright
    .word 16639             ; NTSC play period, microseconds
    .byte 0, 0, 0, 0        ; banks at $8000..$BFFF: the code
    .byte 1, 2, 3, 4        ; $C000..$FFFF; the bank registers switch bank switching on
    .word 19997             ; PAL play period
    .byte REGION            ; 0 NTSC, 1 PAL
    .byte 0                 ; no expansion sound
    .byte 0, 0, 0, 0

.segment "ZEROPAGE"
song: .res 1

.segment "CODE"
init:
    sta song
    asl a                   ; the row: song * 5
    asl a
    clc
    adc song
    tay
    lda kit_table, y        ; the bank number
.if PER_BANK = 2
    asl a
.elseif PER_BANK = 4
    asl a
    asl a
.endif
    clc
    adc #1                  ; NSF bank 0 holds the code
    ldx #0
switch:
    sta BANK_C000, x
    clc
    adc #1
    inx
    cpx #PER_BANK
    bne switch
    lda #0
    sta SND_CHN
    lda kit_table + 4, y
    sta DMC_RAW
    lda kit_table + 3, y
    sta DMC_FREQ
    lda kit_table + 1, y
    sta DMC_START
    lda kit_table + 2, y
    sta DMC_LEN
    lda #$10
    sta SND_CHN
spin:
    jmp spin

play:
    rts

.include "kit.s"
