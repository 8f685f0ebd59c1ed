// Draws the window's pictures into this folder. Run it again after changing a drawing:
//   g++ -std=c++20 -fPIC resources/desenhar_imagens.cpp -o /tmp/desenhar \
//       $(pkg-config --cflags --libs Qt6Gui) && QT_QPA_PLATFORM=offscreen /tmp/desenhar resources
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

QImage NovaImagem(int pLargura, int pAltura) {
  QImage imagem(pLargura, pAltura, QImage::Format_ARGB32);
  imagem.fill(Qt::transparent);
  return imagem;
}

// A circular arrow turning clockwise.
QImage Recarregar() {
  QImage imagem = NovaImagem(16, 16);
  QPainter p(&imagem);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor verde(0x1f, 0x8a, 0x3b);
  p.setPen(QPen(verde, 2.0, Qt::SolidLine, Qt::FlatCap));
  p.drawArc(QRectF(2.5, 2.5, 11, 11), 100 * 16, 280 * 16);
  QPainterPath ponta;
  ponta.moveTo(7.0, 0.5);
  ponta.lineTo(11.5, 3.2);
  ponta.lineTo(7.0, 6.0);
  ponta.closeSubpath();
  p.fillPath(ponta, verde);
  return imagem;
}

// A yellow folder with its tab.
QImage Pasta() {
  QImage imagem = NovaImagem(16, 16);
  QPainter p(&imagem);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor contorno(0xb0, 0x80, 0x10);
  QPainterPath aba;
  aba.moveTo(1.5, 4.5);
  aba.lineTo(1.5, 2.5);
  aba.lineTo(6.0, 2.5);
  aba.lineTo(7.5, 4.5);
  aba.closeSubpath();
  p.setPen(QPen(contorno, 1.0));
  p.setBrush(QColor(0xf0, 0xc0, 0x40));
  p.drawPath(aba);
  QLinearGradient cor(0, 4, 0, 14);
  cor.setColorAt(0, QColor(0xff, 0xe0, 0x70));
  cor.setColorAt(1, QColor(0xf0, 0xb8, 0x30));
  p.setBrush(cor);
  p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9.5), 1.2, 1.2);
  return imagem;
}

// The product's name beside a blue mark, on a transparent ground.
QImage Logo() {
  QImage imagem = NovaImagem(398, 112);
  QPainter p(&imagem);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QColor azul(0x12, 0x4e, 0x9c);
  const QColor laranja(0xf0, 0x8a, 0x1c);
  // The mark: a ring with an arrow climbing out of it.
  p.setPen(QPen(azul, 10.0, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(QRectF(14, 16, 80, 80), 60 * 16, 300 * 16);
  QPainterPath seta;
  seta.moveTo(54, 62);
  seta.lineTo(84, 26);
  p.setPen(QPen(laranja, 10.0, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(seta);
  QPainterPath ponta;
  ponta.moveTo(96, 12);
  ponta.lineTo(92, 40);
  ponta.lineTo(70, 22);
  ponta.closeSubpath();
  p.fillPath(ponta, laranja);
  // The name.
  QFont fonte("DejaVu Sans");
  fonte.setPixelSize(46);
  fonte.setBold(true);
  p.setFont(fonte);
  p.setPen(azul);
  p.drawText(QRectF(112, 14, 280, 56), Qt::AlignLeft | Qt::AlignVCenter, "ORVANTA");
  fonte.setPixelSize(24);
  fonte.setBold(false);
  p.setFont(fonte);
  p.setPen(laranja);
  p.drawText(QRectF(114, 66, 280, 32), Qt::AlignLeft | Qt::AlignVCenter, "Atualizador ERP");
  return imagem;
}

// The program's icon: the logo's mark on a white rounded square, drawn at one size.
QImage Icone(int pLado) {
  QImage imagem = NovaImagem(pLado, pLado);
  QPainter p(&imagem);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(pLado / 112.0, pLado / 112.0);
  p.setPen(QPen(QColor(0x12, 0x4e, 0x9c), 4.0));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(4, 4, 104, 104), 18, 18);
  const QColor azul(0x12, 0x4e, 0x9c);
  const QColor laranja(0xf0, 0x8a, 0x1c);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(azul, 12.0, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(QRectF(18, 26, 70, 70), 60 * 16, 300 * 16);
  p.setPen(QPen(laranja, 12.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(53, 61), QPointF(82, 30));
  QPainterPath ponta;
  ponta.moveTo(96, 16);
  ponta.lineTo(91, 46);
  ponta.lineTo(66, 24);
  ponta.closeSubpath();
  p.fillPath(ponta, laranja);
  return imagem;
}

// A Windows icon file holding the icon at the sizes Explorer asks for, each one a PNG
// (which every Windows since Vista reads inside an icon file).
bool GravarIcone(const QString& pCaminho) {
  const int lados[] = {16, 24, 32, 48, 256};
  QList<QByteArray> imagens;
  for (int lado : lados) {
    QByteArray png;
    QBuffer saida(&png);
    saida.open(QIODevice::WriteOnly);
    if (!Icone(lado).save(&saida, "PNG")) return false;
    imagens << png;
  }
  QByteArray arquivo;
  auto palavra = [&](quint16 v) { arquivo.append(char(v & 0xff)).append(char(v >> 8)); };
  auto dupla = [&](quint32 v) { palavra(quint16(v & 0xffff)), palavra(quint16(v >> 16)); };
  palavra(0);  // reserved
  palavra(1);  // an icon
  palavra(quint16(imagens.size()));
  quint32 posicao = 6 + 16 * quint32(imagens.size());
  for (int i = 0; i < imagens.size(); ++i) {
    arquivo.append(char(lados[i] == 256 ? 0 : lados[i]))
        .append(char(lados[i] == 256 ? 0 : lados[i]));
    arquivo.append(char(0)).append(char(0));  // no palette, reserved
    palavra(1);                               // planes
    palavra(32);                              // bits per pixel
    dupla(quint32(imagens[i].size()));
    dupla(posicao);
    posicao += quint32(imagens[i].size());
  }
  for (const QByteArray& png : imagens) arquivo.append(png);
  QFile destino(pCaminho);
  return destino.open(QIODevice::WriteOnly) && destino.write(arquivo) == arquivo.size();
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication aplicacao(argc, argv);
  const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  const bool ok = Recarregar().save(pasta + "/recarregar.png") &&
                  Pasta().save(pasta + "/pasta.png") && Logo().save(pasta + "/logo.png") &&
                  GravarIcone(pasta + "/atualizador.ico");
  return ok ? 0 : 1;
}
