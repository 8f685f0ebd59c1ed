#!/bin/sh
# Lays out the demo: a release published with the updater's own --publicar and a key made
# now into a versioned bucket on a local radosgw, the maker's download site under a local
# nginx's web root, and a system folder holding the updater, whose settings carry the
# public key.
#   tools/demo-layout.sh RGW_PORT WWW_DIR WEB_ADDRESS CA_FILE SYSTEM_DIR UPDATER_BINARY
# WWW_DIR is the folder that nginx serves at WEB_ADDRESS, the download site. The release web
# address is the bucket's public address on the same nginx (tools/nginx.sh with the store's
# port): https://HOST:PORT/balde/BUCKET. BUCKET (environment) names the bucket,
# "nortavia-release" by default.
# The system folder gets VEK/exe/atualizador (a copy: the updater finds its folders from its
# own path), VEK.exe, util/ copies, exe/VEK.ini, a desktop with VEK.lnk and the settings file;
# beside it, fabricante/ holds the maker's key and the download-site list.
# Every file is made here, small; nothing binary is kept in the repository.
set -eu
[ $# -eq 6 ] || { echo "usage: $0 RGW_PORT WWW_DIR WEB_ADDRESS CA_FILE SYSTEM_DIR UPDATER_BINARY" >&2; exit 2; }
RGW_PORT=$1 WWW=$2 WEB_ADDRESS=$3 CA_FILE=$4 SYSTEM_DIR=$5 UPDATER=$6
TOOLS=$(cd "$(dirname "$0")" && pwd)
ACCESS_KEY=$(sed -n 's/^ACCESS_KEY=//p' "$TOOLS/radosgw.sh")
SECRET_KEY=$(sed -n 's/^SECRET_KEY=//p' "$TOOLS/radosgw.sh")
BUCKET=${BUCKET:-nortavia-release}
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT

# A program file: a short script that says which version it is.
program() { mkdir -p "$(dirname "$1")"; printf '#!/bin/sh\necho "%s"\n' "$2" > "$1"; chmod +x "$1"; }

# ZIP packages, made with Python's zipfile: name, then pairs of entry path and text.
zip_of() {
  python3 - "$@" <<'PY'
import sys, zipfile
name, rest = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as z:
    for path, text in zip(rest[0::2], rest[1::2]):
        z.writestr(path, text)
PY
}

R=$STAGE/release
program "$R/PADRAO/VEK.exe" "VEK padrao"
program "$R/PADRAO/util/ferramenta.exe" "ferramenta padrao"
program "$R/20.1/OrvantaERP.exe" "OrvantaERP 20.1"
program "$R/20.1/VEK.exe" "VEK 20.1"
printf 'Notas da versao 20.1\r\n' > "$R/20.1/Leiame.TXT"
program "$R/20.2exe/OrvantaERP.exe" "OrvantaERP 20.2"
program "$R/exe/OrvantaERP.exe" "OrvantaERP ultima versao"
program "$R/exe/VEK.exe" "VEK ultima versao"
mkdir -p "$R/instalacao/firebird"
zip_of "$R/instalacao/dll.zip" fbclient.dll "dll 20.1" midas.dll "midas 20.1"
zip_of "$R/instalacao/schemas.zip" script/schema_001.sql "create table t (id integer);" script/schema_002.sql "alter table t add nome varchar(60);"
zip_of "$R/instalacao/relatorios.zip" relatorios/vendas.fr3 "<relatorio/>" relatorios/estoque.fr3 "<relatorio/>"
python3 - "$R/instalacao/logo_pinpad.png" <<'PY'
import sys, zlib, struct
w, h = 64, 24
raw = b"".join(b"\x00" + bytes([30, 90, 160]) * w for _ in range(h))
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
# The archiver: p7zip's 7za takes the same command line.
printf '#!/bin/sh\nexec 7za "$@"\n' > "$R/instalacao/7za.exe"
for bits in 32 64; do
  printf '#!/bin/sh\necho "Firebird 3.0 %s bits instalado com: $*" > "$(dirname "$0")/firebird-instalado.txt"\n' "$bits" \
    > "$R/instalacao/firebird/firebird-3.0.$bits.exe"
done
zip_of "$R/instalacao/firebird/ibexpert.zip" ibexpert.exe "IBExpert" ibexpert.ini "[IBExpert]"
chmod +x "$R"/instalacao/*.exe "$R"/instalacao/firebird/*.exe

# The maker's download site serves the archiver and the migration packages.
rm -rf "$WWW/release"
mkdir -p "$WWW/release/instalacao/firebird"
cp -a "$R/instalacao/7za.exe" "$WWW/release/instalacao/"
for bits in 32 64; do
  zip_of "$WWW/release/instalacao/firebird/migra_fb_$bits.zip" gbak.exe '#!/bin/sh
echo "backup $*" > "$(dirname "$0")/../gbak-2.5.txt"'
done

# The maker's key, made now, and the list of the download site's files.
MAKER=$SYSTEM_DIR/fabricante
mkdir -p "$MAKER"
openssl genpkey -algorithm ed25519 -out "$MAKER/chave-release.pem" 2>/dev/null
PUBLIC_KEY=$(openssl pkey -in "$MAKER/chave-release.pem" -pubout -outform DER | tail -c 32 | base64)
(cd "$WWW" && find release -type f | sort) | while read -r file; do
  echo "$WEB_ADDRESS/$file $WWW/$file"
done >"$MAKER/arquivos-site.txt"
RELEASE_ADDRESS=$(echo "$WEB_ADDRESS" | sed 's|^\(https://[^/]*\).*|\1|')/balde/$BUCKET

# The customer's system folder.
S=$SYSTEM_DIR
mkdir -p "$S/VEK/exe/util" "$S/Desktop" "$S/config" "$S/VEK/DADOS"
cp "$UPDATER" "$S/VEK/exe/atualizador"
program "$S/VEK/exe/VEK.exe" "VEK instalado"
program "$S/VEK/exe/OrvantaERP.exe" "OrvantaERP instalado"
cp "$S/VEK/exe/VEK.exe" "$S/VEK/exe/util/VEK.exe"
cp "$S/VEK/exe/OrvantaERP.exe" "$S/VEK/exe/util/OrvantaERP.exe"
printf '[Conexao]\r\nServidor=localhost\r\nBanco=C:\\VEK\\DADOS\\BANCO.FDB\r\n' > "$S/VEK/exe/VEK.ini"
printf 'atalho antigo do VEK\r\n' > "$S/Desktop/VEK.lnk"
printf 'XDG_DESKTOP_DIR="%s/Desktop"\n' "$S" > "$S/config/user-dirs.dirs"
cat > "$S/VEK/exe/atualizador.ini" <<INI
[storage]
service_domain=.localhost:$RGW_PORT
bucket=$BUCKET
access_key_id=$ACCESS_KEY
secret_access_key=$SECRET_KEY
protocol=http
[release]
web_address=$RELEASE_ADDRESS
download_site=$WEB_ADDRESS
public_key=$PUBLIC_KEY
[network]
ca_file=$CA_FILE
[firebird]
sysdba_password=masterkey
INI

# The maker publishes: an empty versioned bucket that anyone may read, every release file and
# the signed manifest through --publicar, then a second version of 20.1/VEK.exe (same bytes).
LAYOUT="/usr/bin/python3 $TOOLS/s3-layout.py --endpoint http://127.0.0.1:$RGW_PORT
  --access-key $ACCESS_KEY --secret-key $SECRET_KEY --bucket $BUCKET"
$LAYOUT --versioned --reset --public >/dev/null
(cd "$S/VEK/exe" && ./atualizador --publicar "$R" --chave-privada "$MAKER/chave-release.pem" \
  --arquivos-site "$MAKER/arquivos-site.txt") >"$MAKER/publicacao.log" 2>&1 ||
  { cat "$MAKER/publicacao.log" >&2; exit 1; }
$LAYOUT --put 20.1/VEK.exe "$R/20.1/VEK.exe" >/dev/null
