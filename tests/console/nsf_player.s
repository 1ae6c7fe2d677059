; A tiny NSF that plays .dmc pieces back to back on the DMC channel, the way a
; game would. build_nsf.sh writes player_config.inc (the settings and each
; piece's $4013 value) and pieces.inc (each piece in a 4 KiB bank of its own).
;
; INIT never returns: it starts the first piece and then waits on $4015 bit 4,
; which clears once the last byte of a piece has been fetched. The counter
; still has that byte's eight bits to play, so writing the next piece's length,
; switching its bank in at $C000 and restarting is in time, and the pieces join
; without a gap.

.include "player_config.inc"

DMC_FREQ   = $4010
DMC_RAW    = $4011
DMC_START  = $4012
DMC_LEN    = $4013
SND_CHN    = $4015
BANK_C000  = $5FFC

.segment "HEADER"
    .byte "NESM", $1A
    .byte 1                 ; version
    .byte 1, 1              ; one song, the first
    .word $8000             ; load
    .word init
    .word play
name:
    .byte "kiv console test"
    .res name + 32 - *, 0
    .res 32, 0              ; artist
    .res 32, 0              ; copyright
    .word 16639             ; NTSC play period, microseconds
    .byte 0, 0, 0, 0        ; banks at $8000..$BFFF: the code
    .byte 1, 0, 0, 0        ; $C000: the first piece; the bank registers switch bank switching on
    .word 19997             ; PAL play period
    .byte REGION            ; 0 NTSC, 1 PAL
    .byte 0                 ; no expansion sound
    .byte 0, 0, 0, 0

.segment "CODE"
init:
    lda #0
    sta SND_CHN
.if START_LEVEL >= 0
    lda #START_LEVEL
    sta DMC_RAW
.endif
    lda #(RATE | (LOOP << 6))
    sta DMC_FREQ
    lda #0
    sta DMC_START           ; every piece at $C000
    ldx #0
start_piece:
    txa
    clc
    adc #1
    sta BANK_C000           ; piece x lives in bank x + 1
    lda lengths, x
    sta DMC_LEN
    lda #$10
    sta SND_CHN
    inx
    cpx #PIECES
    beq done
wait:
    lda SND_CHN
    and #$10
    bne wait
    jmp start_piece
done:
    jmp done

play:
    rts

lengths:
    PIECE_LENGTHS
