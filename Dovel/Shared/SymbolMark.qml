import QtQuick

// The few marks the sheets and the gallery draw themselves, in `color`:
// "checkmark.circle.fill", "xmark.circle.fill", "exclamationmark.triangle.fill"
// and "sparkles".
Canvas {
    id: mark

    property string symbol: "checkmark.circle.fill"
    property color color: "black"

    implicitWidth: 16
    implicitHeight: 16
    onSymbolChanged: requestPaint()
    onColorChanged: requestPaint()

    function star(ctx, cx, cy, r) {
        const waist = r * 0.28;
        ctx.beginPath();
        ctx.moveTo(cx, cy - r);
        ctx.quadraticCurveTo(cx + waist, cy - waist, cx + r, cy);
        ctx.quadraticCurveTo(cx + waist, cy + waist, cx, cy + r);
        ctx.quadraticCurveTo(cx - waist, cy + waist, cx - r, cy);
        ctx.quadraticCurveTo(cx - waist, cy - waist, cx, cy - r);
        ctx.fill();
    }

    onPaint: {
        const ctx = getContext("2d");
        const s = Math.min(width, height);
        ctx.reset();
        ctx.fillStyle = mark.color;
        ctx.strokeStyle = "white";
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        if (symbol === "checkmark.circle.fill") {
            ctx.beginPath();
            ctx.arc(s / 2, s / 2, s / 2, 0, 2 * Math.PI);
            ctx.fill();
            ctx.lineWidth = s * 0.11;
            ctx.beginPath();
            ctx.moveTo(s * 0.29, s * 0.52);
            ctx.lineTo(s * 0.44, s * 0.67);
            ctx.lineTo(s * 0.72, s * 0.36);
            ctx.stroke();
        } else if (symbol === "xmark.circle.fill") {
            ctx.beginPath();
            ctx.arc(s / 2, s / 2, s / 2, 0, 2 * Math.PI);
            ctx.fill();
            ctx.lineWidth = s * 0.11;
            ctx.beginPath();
            ctx.moveTo(s * 0.34, s * 0.34);
            ctx.lineTo(s * 0.66, s * 0.66);
            ctx.moveTo(s * 0.66, s * 0.34);
            ctx.lineTo(s * 0.34, s * 0.66);
            ctx.stroke();
        } else if (symbol === "exclamationmark.triangle.fill") {
            ctx.beginPath();
            ctx.moveTo(s / 2, s * 0.06);
            ctx.lineTo(s * 0.98, s * 0.92);
            ctx.lineTo(s * 0.02, s * 0.92);
            ctx.closePath();
            ctx.fill();
            ctx.lineWidth = s * 0.1;
            ctx.beginPath();
            ctx.moveTo(s / 2, s * 0.38);
            ctx.lineTo(s / 2, s * 0.62);
            ctx.stroke();
            ctx.beginPath();
            ctx.arc(s / 2, s * 0.77, s * 0.055, 0, 2 * Math.PI);
            ctx.fillStyle = "white";
            ctx.fill();
        } else if (symbol === "sparkles") {
            star(ctx, s * 0.42, s * 0.56, s * 0.4);
            star(ctx, s * 0.8, s * 0.2, s * 0.18);
            star(ctx, s * 0.82, s * 0.82, s * 0.12);
        }
    }
}
